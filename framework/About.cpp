/*
 * Formats a machine's About text into a caller's buffer and shows it in a message box.
 */
#include <cstdio>

#include "Machine.h"
#include "Win32.h"

char const zandrikAuthor[] = "Jan Zandrik";

namespace {
char const webAddress[] = "https://zandrik.example.org";
}

// Fixed when this source is compiled; rebuilding other files alone leaves it unchanged.
char const *buildDate() { return __DATE__; }

char const *aboutText(char *buffer, std::size_t size, CMachineInfo const &info, char const *version,
                      char const *credit) {
  std::snprintf(buffer, size, "%s %s\n\nbuild: %s\n\n%s\n%s\n%s%s%s", info.Name, version, buildDate(), info.Author,
                webAddress, credit ? "\n" : "", credit ? credit : "", credit ? "\n" : "");
  return buffer;
}

void showAbout(CMachineInfo const &info, char const *version, unsigned style, char const *credit) {
  // snprintf cuts longer text to 255 characters plus the terminator.
  char text[256];
  MessageBoxA(nullptr, aboutText(text, sizeof text, info, version, credit), info.Name, style);
}
