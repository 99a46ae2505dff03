// Every machine under input a careless host might send: raw slot bytes outside
// the parameter ranges, empty and odd-sized blocks, every work mode, samples far
// beyond full scale. Nothing may crash or overrun (the sanitizer build watches
// memory and undefined behaviour), texts stay within their buffers, and once the
// host sends sane values again, finite input gives finite output. Infinite and
// non-number samples come last: they stay in a recursive machine's state (its
// detector or filter is never reset), so only survival is asked of them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <set>

#include "Showcase.h"
#include "TestHost.h"

namespace {

std::vector<std::string> everyDeliverable() {
  std::set<std::string> names;
  for (Showcase const &row : showcases()) names.insert(row.deliverable);
  return {names.begin(), names.end()};
}

// Raw bytes into the slot records, as a faulty host could write them.
void scribble(HostedMachine &host, std::mt19937 &random) {
  CMachineInfo const &info = host.info();
  int bytes = 0;
  for (int i = 0; i < info.numGlobalParameters; ++i) bytes += info.Parameters[i]->Type == pt_word ? 2 : 1;
  auto *slots = static_cast<uint8_t *>(host.machine().GlobalVals);
  for (int i = 0; i < bytes; ++i) slots[i] = uint8_t(random());
  int trackBytes = 0;
  for (int i = 0; i < info.numTrackParameters; ++i)
    trackBytes += info.Parameters[info.numGlobalParameters + i]->Type == pt_word ? 2 : 1;
  auto *tracks = static_cast<uint8_t *>(host.machine().TrackVals);
  for (int i = 0; i < trackBytes * info.maxTracks; ++i) tracks[i] = uint8_t(random());
}

// Sane values for every global parameter, staged through the host.
void sensible(HostedMachine &host, std::mt19937 &random) {
  CMachineInfo const &info = host.info();
  for (int i = 0; i < info.numGlobalParameters; ++i) {
    CMachineParameter const &p = *info.Parameters[i];
    int const lo = lowestValue(p), hi = highestValue(p);
    host.setGlobal(i, lo + int(random() % unsigned(hi - lo + 1)));
  }
  for (int t = 0; t < host.numTracks(); ++t) {
    for (int i = 0; i < info.numTrackParameters; ++i) {
      CMachineParameter const &p = *info.Parameters[info.numGlobalParameters + i];
      int const lo = lowestValue(p), hi = highestValue(p);
      host.setTrack(t, i, lo + int(random() % unsigned(hi - lo + 1)));
    }
  }
}

bool process(HostedMachine &host, std::vector<float> &block, int frames, int mode) {
  if (host.info().Flags & MIF_MULTI_IO) {
    std::vector<float> out(block.size());
    float const *inputs[2] = {block.data(), mode == WM_READ ? block.data() : nullptr};
    float *outputs[1] = {out.data()};
    host.multiWork(inputs, outputs, frames);
    if (outputs[0]) std::copy(out.begin(), out.end(), block.begin());
    else std::fill(block.begin(), block.end(), 0.0f);
    return true;
  }
  return host.work(block.data(), frames, mode);
}

TEST(HostileHost, SurvivesAndRecovers) {
  for (std::string const &name : everyDeliverable()) {
    SCOPED_TRACE(name);
    std::mt19937 random(1234);
    for (int rate : {8000, 44100, 192000}) {
      MasterSettings master;
      master.samplesPerSec = rate;
      HostedMachine host(deliverable(name), master);
      for (int a = 0; a < host.info().numAttributes; ++a) {
        CMachineAttribute const &attr = *host.info().Attributes[a];
        host.setAttribute(a, random() % 2 ? attr.MinValue : attr.MaxValue);
      }
      host.init();
      std::vector<float> block(2 * maxBlockFrames);
      float const extremes[] = {1e6f, -1e6f, 1e-40f, -1e-40f, 0.0f};
      for (int tick = 0; tick < 40; ++tick) {
        host.tick();
        if (tick > 0) scribble(host, random);
        if (tick > 0) host.machine().Tick();
        // Any track count, also outside the machine's range.
        if (host.info().maxTracks > 0 && tick % 9 == 4) host.machine().SetNumTracks(int(random() % 40) - 10);
        for (int call = 0; call < 6; ++call) {
          int const frames = call == 0 ? 0 : int(random() % (maxBlockFrames + 1));
          for (float &v : block) v = float(int(random() % 65536) - 32768);
          block[random() % block.size()] = extremes[random() % std::size(extremes)];
          process(host, block, frames, int(random() % 4));
        }
      }
      // Sane values again: a rest of silence and sound must come out finite.
      sensible(host, random);
      host.tick();
      for (int i = 0; i < 40000 / maxBlockFrames; ++i) {
        std::fill(block.begin(), block.end(), 0.0f);
        process(host, block, maxBlockFrames, WM_READWRITE);
      }
      for (int call = 0; call < 20; ++call) {
        sensible(host, random);
        host.tick();
        for (float &v : block) v = float(int(random() % 65536) - 32768);
        process(host, block, maxBlockFrames, WM_READWRITE);
        for (float v : block) ASSERT_TRUE(std::isfinite(v)) << rate << " Hz, call " << call;
      }
      for (float special : {INFINITY, -INFINITY, NAN}) {
        block[random() % block.size()] = special;
        for (int mode = 0; mode < 4; ++mode) process(host, block, maxBlockFrames, mode);
      }
    }
  }
}

TEST(HostileHost, TextsForAnyValueFitTheirBuffers) {
  for (std::string const &name : everyDeliverable()) {
    InitialisedMachine host(name);
    int const count = host.info().numGlobalParameters + host.info().numTrackParameters;
    for (int param = -2; param < count + 2; ++param) {
      for (int value = -70000; value <= 70000; value += param >= 0 && param < count ? 1 : 997) {
        char const *text = host.describe(param, value);
        ASSERT_NE(text, nullptr) << name << " " << param << " " << value;
        ASSERT_LT(std::strlen(text), 32u) << name << " " << param << " " << value << ": " << text;
      }
    }
  }
}

}  // namespace
