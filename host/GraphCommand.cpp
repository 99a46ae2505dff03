#include "GraphCommand.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "HostDesktop.h"
#include "WindowDriver.h"

namespace fs = std::filesystem;

namespace {

constexpr int freqParameter = 0, gainParameter = 1;

struct Drag {
  int band, x, y;
};
struct Wheel {
  int band, notches;
  bool right;
};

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
  if (notches < -273 || notches > 273) throw HostError("bad --wheel '" + text + "': at most 273 notches a turn");
  return {parseInteger(parts[0], "band in --wheel '" + text + "'"), notches, parts.size() == 3};
}

// Where the band's handle centre is drawn for its raw Freq and Gain, as the
// user sees it.
POINT handleCentre(HostedMachine const &host, int band, POINT client) {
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
    std::fill(block.begin(), block.end(), 0.0f);
    host.work(block.data(), n, WM_READWRITE);
    done += n;
  }
}

std::string changeText(CMachineInfo const &info, HostedMachine::ControlChangeRecord const &c) {
  if (c.track < 0) return std::string(info.Parameters[c.param]->Name) + "=" + std::to_string(c.value);
  return std::to_string(c.track) + "." + info.Parameters[info.numGlobalParameters + c.param]->Name + "=" +
         std::to_string(c.value);
}

void requireBand(HostedMachine const &host, int band, std::string const &what) {
  if (band < 0 || band >= host.numTracks())
    throw HostError(what + " names band " + std::to_string(band) + "; the machine runs " +
                    std::to_string(host.numTracks()) + " (--tracks sets the count)");
}

// The PNG is written beside its name and renamed into place when complete.
class PngOutput {
 public:
  explicit PngOutput(fs::path path) : path_(std::move(path)), partial_(path_.string() + ".partial") {
    std::error_code ec;
    if (path_.empty()) throw HostError("no output file given (-o FILE.png)");
    if (fs::is_directory(path_, ec)) throw HostError("cannot write '" + path_.string() + "': it is a folder");
    if (!std::ofstream(partial_, std::ios::binary)) throw HostError("cannot write '" + path_.string() + "'");
  }
  ~PngOutput() {
    std::error_code ec;
    if (!done_) fs::remove(partial_, ec);
  }
  PngOutput(PngOutput const &) = delete;
  PngOutput &operator=(PngOutput const &) = delete;

  fs::path const &partial() const { return partial_; }
  void commit() {
    std::error_code ec;
    fs::rename(partial_, path_, ec);
    if (ec) throw HostError("cannot write '" + path_.string() + "': " + ec.message());
    done_ = true;
  }

 private:
  fs::path path_, partial_;
  bool done_ = false;
};

}  // namespace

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
  for (std::string const &d : request.drags) drags.push_back(parseDrag(d));
  for (std::string const &w : request.wheels) wheels.push_back(parseWheel(w));
  PngOutput png(request.output);

  HostedMachine host(library, request.settings.master);
  setUp(host, request.settings);
  for (Drag const &d : drags) requireBand(host, d.band, "--drag");
  for (Wheel const &w : wheels) requireBand(host, w.band, "--wheel");
  int lastTick = 0;
  for (ParameterChange const &c : request.settings.changes) lastTick = std::max(lastTick, c.tick);
  int const ticks = request.ticks > 0 ? request.ticks : lastTick + 2;
  for (int t = 0; t < ticks; ++t) {
    stageChanges(host, request.settings, t);
    playTick(host);
  }

  host.command(1);
  HWND const window = ownedWindow(hostMainWindow());
  if (!window) throw HostError(std::string(info.Name) + " opened no window for its command 1");
  if (request.width > 0) setClientSize(window, request.width, request.height);
  pumpMessages();

  host.clearControlChangeLog();
  for (Drag const &d : drags) {
    POINT const from = handleCentre(host, d.band, clientSize(window));
    userMouse(window, WM_LBUTTONDOWN, int(from.x), int(from.y), MK_LBUTTON);
    userMouse(window, WM_MOUSEMOVE, d.x, d.y, MK_LBUTTON);
    userMouse(window, WM_LBUTTONUP, d.x, d.y, 0);
    playTick(host);
    pumpMessages();
  }
  for (Wheel const &w : wheels) {
    POINT const at = handleCentre(host, w.band, clientSize(window));
    userMouse(window, WM_MOUSEWHEEL, int(at.x), int(at.y), w.right ? MK_RBUTTON : 0, w.notches * 120);
    playTick(host);
    pumpMessages();
  }
  if (request.waitSeconds > 0.0) {
    int sinceTick = 0;
    pumpFor(request.waitSeconds, [&] {
      if (++sinceTick >= 5) playTick(host), sinceTick = 0;
    });
  }
  for (HostedMachine::ControlChangeRecord const &c : host.controlChangeLog()) out << changeText(info, c) << "\n";
  out.flush();

  playTick(host);  // delivers the changes; the machine asks for a repaint
  pumpMessages();
  repaintNow(window);
  if (!saveClientPng(window, png.partial())) throw HostError("GDI+ could not write the picture as PNG");
  png.commit();
}
