// The one user-interface call the machines make, for platforms without one.
//
// On Windows the machines call user32's MessageBoxA. Elsewhere they link this
// small library of the same name instead: it does not draw a box but hands the
// caption, text and style to whoever installed a handler (the stand-in host
// prints them; the tests read them).
#pragma once

#if defined(__GNUC__)
#define ZANDRIK_USER32_API __attribute__((visibility("default")))
#else
#define ZANDRIK_USER32_API
#endif

extern "C" {
ZANDRIK_USER32_API int MessageBoxA(void *owner, char const *text, char const *caption, unsigned style);

using MessageBoxHandler = int (*)(void *owner, char const *text, char const *caption, unsigned style);

// Installs the handler that receives every message box; returns the previous one.
ZANDRIK_USER32_API MessageBoxHandler setMessageBoxHandler(MessageBoxHandler handler);
}
