/*
 * Plays one machine until it has a state to draw, opens its window, and turns scripted gestures or
 * the user's own mouse work into printed parameter changes and a saved picture. Gesture texts and
 * the picture format are parsed before a machine exists; bands are checked once a host can say how
 * many tracks it runs. Gestures fill the host's control change log, and positions in that log tell
 * which band reacted and what is still to be printed. A tick has to follow a gesture, because the
 * tick moves the sent values into the track values that place the next handle.
 */
#include "GraphCommand.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>

#include "HostDesktop.h"
#include "SafeOutput.h"
#include "WindowDriver.h"

namespace fs = std::filesystem;

namespace {

// Positions among a track's own parameters, not counting the globals, as trackValue expects them.
constexpr int freqParameter = 0, gainParameter = 1;

struct Drag {
  int band, x, y;
};
struct Wheel {
  int band, notches;
  // Whether the right button is reported as held while the wheel turns.
  bool right;
};

// Gives one part more than there are separators: an empty text yields one empty part, and "2:"
// yields "2" and an empty one. Callers can therefore judge a form by the number of parts.
std::vector<std::string> split(std::string const &text, char at) {
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == at)
      parts.emplace_back();
    else
      parts.back() += c;
  }
  return parts;
}

// "2:120,80" splits into "2" and "120,80", and the latter into "120" and "80". With a wrong number
// of colons `at` stays empty, so the one size check refuses both kinds of mistake. Whether the
// band exists is left to requireBand.
Drag parseDrag(std::string const &text) {
  std::vector<std::string> const parts = split(text, ':');
  std::vector<std::string> const at = parts.size() == 2 ? split(parts[1], ',') : std::vector<std::string>{};
  if (at.size() != 2) throw HostError("bad --drag '" + text + "': expected BAND:X,Y");
  return {parseInteger(parts[0], "band in --drag '" + text + "'"), parseInteger(at[0], "x in --drag '" + text + "'"),
          parseInteger(at[1], "y in --drag '" + text + "'")};
}

Wheel parseWheel(std::string const &text) {
  std::vector<std::string> const parts = split(text, ':');
  if (parts.size() < 2 || parts.size() > 3 || (parts.size() == 3 && parts[2] != "right"))
    throw HostError("bad --wheel '" + text + "': expected BAND:NOTCHES or BAND:NOTCHES:right");
  int const notches = parseInteger(parts[1], "notches in --wheel '" + text + "'");
  // A notch is sent as 120 units, and a wheel message carries its distance as a signed 16-bit
  // number: 273 * 120 = 32760 still fits below 32767, while 274 * 120 = 32880 would not.
  if (notches < -273 || notches > 273) throw HostError("bad --wheel '" + text + "': at most 273 notches a turn");
  return {parseInteger(parts[0], "band in --wheel '" + text + "'"), notches, parts.size() == 3};
}

// Where the band's handle centre is drawn for its raw Freq and Gain, as the
// user sees it.
POINT handleCentre(HostedMachine const &host, int band, POINT client) {
  // Raw Freq 0 lands at x = 25 and raw Gain 128 at half the plot's height. In a 398x208 client
  // area, Freq 32767 gives 1.0138 * 0.5 * 360 + 25 = 207.48, cut to 207, and Gain 152 gives (0.5 -
  // 0.1003) * 178 + 10 = 81.1, cut to 81. A tick must have been played before, since trackValue is
  // -1 until then.
  double const across = std::log10(1100.0) / 3.0 * (host.trackValue(band, freqParameter) * (1.0 / 65534.0));
  double const down = 0.5 - std::log10(2.0) * ((host.trackValue(band, gainParameter) - 128) / 24.0) * (2.0 / 3.0) * 0.5;
  return {LONG(across * double(client.x - 38) + 25), LONG(down * double(client.y - 30) + 10)};
}

// One tick as a song plays it: the tick, then its frames of silence.
void playTick(HostedMachine &host) {
  host.tick();
  std::vector<float> block(2 * maxBlockFrames, 0.0f);
  for (int done = 0; done < host.master().SamplesPerTick;) {
    int const n = std::min(maxBlockFrames, host.master().SamplesPerTick - done);
    // work may both read and write this buffer, so without the refill the output of one block
    // would be the input of the next.
    std::fill(block.begin(), block.end(), 0.0f);
    host.work(block.data(), n, WM_READWRITE);
    done += n;
  }
}

// The change in the form --set takes, and its value's text after a '#'.
std::string changeText(HostedMachine &host, HostedMachine::ControlChangeRecord const &c) {
  CMachineInfo const &info = host.info();
  // describe and info.Parameters count the globals first, then one track's parameters. With 2
  // globals, track parameter 1 is index 3.
  int const index = c.track < 0 ? c.param : info.numGlobalParameters + c.param;
  char const *text = host.describe(index, c.value);
  return (c.track < 0 ? "" : std::to_string(c.track) + ".") + info.Parameters[index]->Name + "=#" +
         std::to_string(c.value) + "   # " + (text ? text : "");
}

// The band named by the first change the window logged at `from` or later:
// the band a gesture acted on; -1 when it sent none.
int bandActedOn(HostedMachine const &host, std::size_t from) {
  // `from` is the log's length before the gesture. A first change to a global parameter gives -1
  // too, as the log marks globals with that track.
  std::vector<HostedMachine::ControlChangeRecord> const log = host.controlChangeLog();
  return from < log.size() ? log[from].track : -1;
}

// A gesture aimed at `band`'s handle centre that another band took: of stacked
// handles the highest band, drawn on top, takes the pointer.
void reportStacked(std::string const &gesture, std::string const &action, int band, int took) {
  if (took == band) return;
  std::string const aimed = std::to_string(band);
  if (took < 0) {
    warn(gesture + ": no band took the " + action + " on band " + aimed + "'s handle; nothing was changed");
    return;
  }
  std::string const taker = std::to_string(took);
  warn(gesture + ": band " + aimed + "'s handle lies under band " + taker + "'s, and band " + taker + " took the " +
       action + ", as it would under a mouse: the changes are band " + taker +
       "'s (set the bands apart first, e.g. with --set " + aimed + ".Freq=VALUE)");
}

// Bands are tracks counted from 0: with 3 running, band 2 is the last one accepted.
void requireBand(HostedMachine const &host, int band, std::string const &what) {
  if (band < 0 || band >= host.numTracks())
    throw HostError(what + " names band " + std::to_string(band) + "; the machine runs " +
                    std::to_string(host.numTracks()) + " (--tracks sets the count)");
}

constexpr char const pictureNames[] = ".png, .jpg or .jpeg, .bmp, .gif, .tif or .tiff";
struct PictureName {
  char const *extension, *name;
  PictureFormat format;
};
// Extensions stand in lower case with their dot, which is how pictureFormat compares them. A
// format with two spellings has two rows of the same name, so formatName may stop at the first. A
// new row needs its extension in pictureNames as well, which the refusals quote.
constexpr PictureName pictureNamesByExtension[] = {
    {".png", "PNG", PictureFormat::png},    {".jpg", "JPEG", PictureFormat::jpeg},
    {".jpeg", "JPEG", PictureFormat::jpeg}, {".bmp", "BMP", PictureFormat::bmp},
    {".gif", "GIF", PictureFormat::gif},    {".tif", "TIFF", PictureFormat::tiff},
    {".tiff", "TIFF", PictureFormat::tiff}};

char const *formatName(PictureFormat format) {
  for (PictureName const &n : pictureNamesByExtension)
    if (n.format == format) return n.name;
  return "";
}

// The picture format a file's extension names, in any case.
PictureFormat pictureFormat(fs::path const &file) {
  std::string extension = file.extension().string();
  // The cast matters: tolower is undefined for negative values, which a plain char beyond ASCII
  // can have.
  for (char &c : extension) c = char(std::tolower((unsigned char)c));
  for (PictureName const &n : pictureNamesByExtension)
    if (extension == n.extension) return n.format;
  // "picture" has an empty extension and "picture." has only the dot; both are refused here, so
  // substr(1) below has something to show.
  if (extension.size() < 2)
    throw HostError("'" + file.string() + "' has no extension to choose the picture format by (" + pictureNames + ")");
  throw HostError("unknown picture format '" + extension.substr(1) + "' of '" + file.string() + "': graph writes " +
                  pictureNames);
}

std::string sizeText(long width, long height) { return std::to_string(width) + "x" + std::to_string(height); }

// The outer sizes the user may give the equalisers' graph windows.
constexpr int smallestOuterWidth = 300, smallestOuterHeight = 200, largestOuterWidth = 600, largestOuterHeight = 400;

// Sizes the window's client area as asked, or warns with the size the
// window's limits let it have.
void sizeClientArea(HWND window, std::string const &asked, int width, int height) {
  setClientSize(window, width, height);
  POINT const client = clientSize(window), outer = outerSize(window);
  if (client.x == width && client.y == height) return;
  // The limits apply to the outer size while --size speaks of the client area, so the frame is
  // measured on this very window. A frame of 16x39 would turn the outer 300x200 into a client area
  // of 284x161.
  long const frameWidth = outer.x - client.x, frameHeight = outer.y - client.y;
  warn("--size " + asked + " is beyond the window's limits (client areas of " +
       sizeText(smallestOuterWidth - frameWidth, smallestOuterHeight - frameHeight) + " to " +
       sizeText(largestOuterWidth - frameWidth, largestOuterHeight - frameHeight) + ", " +
       sizeText(smallestOuterWidth, smallestOuterHeight) + " to " + sizeText(largestOuterWidth, largestOuterHeight) +
       " with the frame); the picture is " + sizeText(client.x, client.y));
}

// The commands the machine lists, one a line.
std::vector<std::string> commandsOf(CMachineInfo const &info) {
  std::vector<std::string> commands;
  // Without the second test, an empty list would come back from split as one empty command instead
  // of none.
  if (info.Commands && *info.Commands) commands = split(info.Commands, '\n');
  return commands;
}

// The picture is written to a temporary file of its own beside its name (removed
// on failure and on the signals that end a run) and renamed into place when complete.
class PictureOutput {
 public:
  // The temporary file is made last: a constructor that throws gets no destructor call, so a
  // refused path must leave nothing to clean up.
  explicit PictureOutput(fs::path path) : path_(std::move(path)) {
    std::error_code ec;
    if (path_.empty()) throw HostError("no output file given (-o FILE.png)");
    if (fs::is_directory(path_, ec)) throw HostError("cannot write '" + path_.string() + "': it is a folder");
    partial_ = createTemporaryBeside(path_, path_.string());
  }
  ~PictureOutput() { releaseTemporary(partial_, !done_); }
  // A copy would release the same temporary file a second time.
  PictureOutput(PictureOutput const &) = delete;
  PictureOutput &operator=(PictureOutput const &) = delete;

  fs::path const &partial() const { return partial_; }
  void commit() {
    std::error_code ec;
    {
      // The hold covers just the rename and ends before a failure is reported. done_ changes only
      // after success, so after a failed rename the destructor still treats the temporary as
      // unfinished.
      SignalsHeldForRenames const held;
      fs::rename(partial_, path_, ec);
    }
    if (ec) throw HostError("cannot write '" + path_.string() + "': " + ec.message());
    done_ = true;
  }

 private:
  fs::path path_, partial_;
  bool done_ = false;
};

}  // namespace

// "398x208" is cut at the first x or X into 398 and 208. Zero is refused, which lets runGraph read
// a width of 0 as no size asked for. Both results are written before the range check, so after a
// throw they may hold the refused numbers.
void parseSize(std::string const &text, int &width, int &height) {
  std::size_t const x = text.find_first_of("xX");
  if (x == std::string::npos) throw HostError("bad --size '" + text + "': expected WxH, e.g. 398x208");
  width = parseInteger(text.substr(0, x), "width in --size '" + text + "'");
  height = parseInteger(text.substr(x + 1), "height in --size '" + text + "'");
  if (width < 1 || height < 1 || width > 4096 || height > 4096)
    throw HostError("bad --size '" + text + "': width and height 1 to 4096");
}

void runGraph(MachineLibrary const &library, GraphRequest const &request, std::ostream &out) {
  CMachineInfo const &info = library.info();
  std::vector<Drag> drags;
  std::vector<Wheel> wheels;
  // Parsed first, so that a malformed gesture ends the run before a temporary file, a machine or a
  // window is made.
  for (std::string const &d : request.drags) drags.push_back(parseDrag(d));
  for (std::string const &w : request.wheels) wheels.push_back(parseWheel(w));
  if (request.output.empty() && !request.show)
    throw HostError("no output file given (-o FILE.png), and no --show to leave the window to the user");
  bool const writes = !request.output.empty();
  // PNG is a mere filler for a run without a picture, where the format is not used.
  PictureFormat const format = writes ? pictureFormat(request.output) : PictureFormat::png;
  std::vector<std::string> const commands = commandsOf(info);
  // The window is opened by command 1, the second of the list, so a single command is not enough.
  if (commands.size() < 2)
    throw HostError(std::string(info.Name) + " has no graph window (its commands: " +
                    (commands.empty() ? std::string("none") : "'" + commands[0] + "'") + ")");
  if (std::string const problem = windowSystemProblem(); !problem.empty())
    throw HostError("cannot open " + std::string(info.Name) + "'s window: " + problem);
  if (request.show)
    if (std::string const problem = showOnDisplay(); !problem.empty())
      throw HostError("cannot show " + std::string(info.Name) + "'s window: " + problem);
  // Declared before the host and so destroyed after it: on an error the machine goes first, then
  // the unfinished file.
  std::optional<PictureOutput> picture;
  if (writes) picture.emplace(request.output);

  HostedMachine host(library, request.settings.master);
  setUp(host, request.settings);
  for (Drag const &d : drags) requireBand(host, d.band, "--drag");
  for (Wheel const &w : wheels) requireBand(host, w.band, "--wheel");
  int lastTick = 0;
  for (ParameterChange const &c : request.settings.changes) lastTick = std::max(lastTick, c.tick);
  // With the last change at tick 3, ticks 0 to 4 are played: the change's own tick and one after
  // it. Without changes this gives two ticks.
  int const ticks = request.ticks > 0 ? request.ticks : lastTick + 2;
  for (int t = 0; t < ticks; ++t) {
    stageChanges(host, request.settings, t);
    playTick(host);
  }

  host.command(1);
  HWND window = ownedWindow(hostMainWindow());
  if (!window) throw HostError(std::string(info.Name) + " opened no window for its command 1 ('" + commands[1] + "')");
  if (request.width > 0) sizeClientArea(window, request.size, request.width, request.height);
  pumpMessages();

  // Emptied so that `logged` and `printed` can start at 0. Changes the machine sent while opening
  // are thus not printed, yet the next tick still delivers them, as the host queues those
  // separately.
  host.clearControlChangeLog();
  std::size_t logged = 0, printed = 0;
  auto const printChanges = [&] {
    std::vector<HostedMachine::ControlChangeRecord> const log = host.controlChangeLog();
    for (; printed < log.size(); ++printed) out << changeText(host, log[printed]) << "\n";
    out.flush();
  };
  for (std::size_t i = 0; i < drags.size(); ++i) {
    Drag const &d = drags[i];
    // Worked out anew for each gesture, so a second drag of the same band starts where the first
    // one left the handle.
    POINT const from = handleCentre(host, d.band, clientSize(window));
    userMouse(window, WM_LBUTTONDOWN, int(from.x), int(from.y), MK_LBUTTON);
    userMouse(window, WM_MOUSEMOVE, d.x, d.y, MK_LBUTTON);
    userMouse(window, WM_LBUTTONUP, d.x, d.y, 0);
    // Must come before `logged` moves past this gesture's changes. The tick after it then brings
    // the new values into the track values that handleCentre reads.
    reportStacked("--drag " + request.drags[i], "press", d.band, bandActedOn(host, logged));
    logged = host.controlChangeLog().size();
    playTick(host);
    pumpMessages();
  }
  for (std::size_t i = 0; i < wheels.size(); ++i) {
    Wheel const &w = wheels[i];
    POINT const at = handleCentre(host, w.band, clientSize(window));
    // Two notches down, -2, are sent as -240.
    userMouse(window, WM_MOUSEWHEEL, int(at.x), int(at.y), w.right ? MK_RBUTTON : 0, w.notches * 120);
    reportStacked("--wheel " + request.wheels[i], "wheel", w.band, bandActedOn(host, logged));
    logged = host.controlChangeLog().size();
    playTick(host);
    pumpMessages();
  }
  if (request.waitSeconds > 0.0) {
    int sinceTick = 0;
    pumpFor(request.waitSeconds, [&] {
      if (++sinceTick >= 5) playTick(host), sinceTick = 0;
    });
  }
  printChanges();
  if (request.show) {
    // With 20 ms of sleep a pass, a tick comes about every 100 ms. Changes sent while the window
    // is closing are still printed, since printChanges follows pumpMessages in the same pass,
    // before the window is tested again.
    for (int sinceTick = 0; windowOpen(window); sleepMilliseconds(20)) {
      pumpMessages();
      printChanges();
      if (++sinceTick >= 5) playTick(host), sinceTick = 0;
    }
    stopShowingOnDisplay();
    if (!picture) return;
    // The picture of the window as the user left it: opened again where it was.
    host.command(1);
    window = ownedWindow(hostMainWindow());
    if (!window) throw HostError(std::string(info.Name) + " did not open its window again for the picture");
  }

  playTick(host);  // delivers the changes; the machine asks for a repaint
  pumpMessages();
  repaintNow(window);
  if (!picture) return;
  if (!saveClientPicture(window, picture->partial(), format))
    throw HostError("GDI+ could not write '" + request.output + "' as " + formatName(format));
  // Renaming comes last, so the name asked for does not show a half-written picture; a throw above
  // leaves the temporary to the destructor.
  picture->commit();
}
