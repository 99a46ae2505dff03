// FrameEngine on its own: sizes, the KBD window against its definition, the
// frame boundaries inside host blocks, the exact one-frame delay and the
// play-out of the delay on silence.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "FrameEngine.h"

namespace {

// Applies both windows, as the live path does, and counts the frames of a Run
// and those completed while playing out.
struct WindowingEngine : FrameEngine {
  int framesInRun = 0, framesPlayingOut = 0;

  // Leaves the signal's content alone: each sample is only scaled by the product of both windows
  // at its place. The overlapping halves of neighbouring frames then have to add back to the
  // input, which is what lets the tests compare the output with the input one frame later.
  void ProcessFrame(float *left, float *right) override {
    ++framesInRun;
    framesPlayingOut += playingOut();
    // Covers the transform size, not the frame length, so both windows must be readable over the
    // whole transform even where the frame is shorter, as with 1584 in 2048.
    for (int i = 0; i < transformSize(); ++i) {
      left[i] = (left[i] * analysisWindow()[i]) * synthesisWindow()[i];
      right[i] = (right[i] * analysisWindow()[i]) * synthesisWindow()[i];
    }
  }
};

// The KBD window written out from its definition in long double.
std::vector<long double> referenceKbd(int length) {
  // Sums the power series of the modified Bessel function of order zero. Each term comes from the
  // one before by the factor x * x / 4 / k², so no factorial is formed that could overflow.
  auto i0 = [](long double x) {
    long double sum = 1, term = 1;
    for (int k = 1; k < 200; ++k) sum += (term *= (x * x / 4) / (long double)(k * k));
    return sum;
  };
  int const half = length / 2;
  std::vector<long double> partial(half), w(length);
  long double s = 0;
  for (int j = 0; j < half; ++j) {
    // c runs from -1 at j = 0 to just below 1, so the square root never gets a negative argument.
    // For length 4 it takes the values -1 and 0.
    long double const c = 4.0L * j / length - 1;
    partial[j] = s += i0(7.853981633974483L * std::sqrt(1 - c * c));
  }
  // The 1 added to s is the series' closing term, i0(0), which the loop above stops short of. The
  // terms are symmetric, so partial[j] + partial[half - 1 - j] equals s + 1, and the squares of
  // two window values half a length apart add up to one.
  for (int j = 0; j < half; ++j) w[j] = w[length - 1 - j] = std::sqrt(partial[j] / (s + 1));
  return w;
}

TEST(FrameEngine, SizesFromTheRequestedLength) {
  struct Case {
    int requested, length, hop, size;
  };
  // An odd request is rounded up to even so that the hop is exactly half: 1583 gives 1584 and 792.
  // The transform is the next power of two, 2048 here, while 4096 already is one and stays.
  Case const cases[] = {{1583, 1584, 792, 2048},
                        {4096, 4096, 2048, 4096},
                        {220, 220, 110, 256},
                        {11026, 11026, 5513, 16384},
                        {3, 4, 2, 4}};
  for (Case const &c : cases) {
    WindowingEngine e;
    ASSERT_TRUE(e.Configure(c.requested));
    EXPECT_EQ(e.frameLength(), c.length) << c.requested;
    EXPECT_EQ(e.hop(), c.hop) << c.requested;
    EXPECT_EQ(e.transformSize(), c.size) << c.requested;
    EXPECT_EQ(e.latency(), c.length) << c.requested;
  }
}

TEST(FrameEngine, KbdWindowMatchesItsDefinitionAndOverlapsToOne) {
  for (int length : {4, 220, 1584, 11026}) {
    std::vector<float> w(length);
    FrameEngine::kbdWindow(w.data(), length);
    std::vector<long double> const reference = referenceKbd(length);
    // The tolerance is relative because the window's ends are far smaller than its middle; an
    // absolute one would let large relative errors through there.
    for (int n = 0; n < length; ++n)
      ASSERT_NEAR(double(w[n]), double(reference[n]), double(2.5e-7L * reference[n]) + 1e-30) << length << " at " << n;
    for (int n = 0; n < length / 2; ++n) {
      double const sum = double(w[n]) * w[n] + double(w[n + length / 2]) * w[n + length / 2];
      ASSERT_NEAR(sum, 1.0, 5e-7) << length << " at " << n;
    }
  }
}

// Blocks of the given lengths, cycled; returns the output stream.
std::vector<float> runInBlocks(WindowingEngine &e, std::vector<float> const &in, std::vector<int> const &blocks,
                               std::vector<int> *framesPerBlock = nullptr) {
  // The -1 marks samples that Run fails to write, which would otherwise pass for the silence
  // expected at the start.
  std::vector<float> out(in.size(), -1.0f);
  int const frames = int(in.size() / 2);
  std::size_t b = 0;
  for (int at = 0; at < frames;) {
    // The last block is cut to what is left. A length of 0 still makes a Run call and moves on to
    // the next entry, so the list needs at least one positive length or the loop never ends.
    int const n = std::min(blocks[b++ % blocks.size()], frames - at);
    e.framesInRun = 0;
    e.Run(out.data() + 2 * at, in.data() + 2 * at, n);
    if (framesPerBlock) framesPerBlock->push_back(e.framesInRun);
    at += n;
  }
  return out;
}

TEST(FrameEngine, WindowedPathDelaysByExactlyOneFrameForAnySplit) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> noise(-30000.0f, 30000.0f);
  int const requested = 1583, frames = 9000;
  std::vector<float> in(2 * frames);
  for (int i = 0; i < frames; ++i) {
    in[2 * i] = noise(random);
    in[2 * i + 1] = i % 3 ? 0.0f : 20000.0f;  // the channels differ completely
  }
  std::vector<float> reference;
  // The splits cover single frames, blocks spanning several hops (3000 over 792), an empty block,
  // a block of exactly one hop and the whole stream at once. The first split supplies the
  // reference for the others.
  for (std::vector<int> const &blocks : std::vector<std::vector<int>>{{256}, {1}, {17, 3000, 0, 792, 5}, {9000}}) {
    WindowingEngine e;
    e.Configure(requested);
    int const L = e.frameLength();
    std::vector<float> const out = runInBlocks(e, in, blocks);
    for (int i = 0; i < 2 * L; ++i) ASSERT_EQ(out[i], 0.0f) << "start of the stream, sample " << i;
    // The last L input frames are still in the delay when the stream stops, so only the first 9000
    // - 1584 = 7416 can be compared.
    for (int i = 0; i + L < frames; ++i)
      for (int ch = 0; ch < 2; ++ch)
        ASSERT_NEAR(out[2 * (i + L) + ch], in[2 * i + ch], 0.02f) << "block " << blocks[0] << ", frame " << i;
    if (reference.empty()) reference = out;
    EXPECT_EQ(out, reference) << "the split changes nothing, to the bit";
  }
}

TEST(FrameEngine, FramesCompleteAtEveryHalfFrameBoundary) {
  WindowingEngine e;
  e.Configure(200);  // H = 100
  std::vector<float> in(2 * 1000, 1.0f);
  std::vector<int> perBlock;
  runInBlocks(e, in, {60, 0, 30, 250, 10, 99, 51}, &perBlock);
  // Stream positions after each block: 60 60 90 340 350 449 500; frames end at multiples of 100.
  std::vector<int> const expected = {0, 0, 0, 3, 0, 1, 1};
  // The block list adds up to 500 frames and is cycled over 1000, so only the first seven of the
  // recorded counts belong to the positions above. The block from 449 to 500 counts its frame at
  // once, on reaching the boundary.
  EXPECT_EQ(std::vector<int>(perBlock.begin(), perBlock.begin() + 7), expected);
}

// Stereo noise on both channels, different on each.
std::vector<float> noise(int frames, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> u(-30000.0f, 30000.0f);
  std::vector<float> v(2 * std::size_t(frames));
  for (float &x : v) x = u(random);
  return v;
}

// PlayOut is the input followed by silence, for any split of either, and stops
// where the last input sample is out.
TEST(FrameEngine, PlayOutRunsSilenceUntilTheLastInputIsOut) {
  int const requested = 200, frames = 730;  // L = 200, H = 100; the input ends inside a half-frame
  std::vector<float> const in = noise(frames, 11);
  std::vector<float> extended = in;
  // 600 frames of silence are more than the 200 of the delay, so the reference holds the complete
  // tail.
  extended.resize(2 * (frames + 3 * requested), 0.0f);
  WindowingEngine straight;
  straight.Configure(requested);
  std::vector<float> const reference = runInBlocks(straight, extended, {64});
  for (std::vector<int> const &blocks : std::vector<std::vector<int>>{{1}, {17, 64, 3}, {256}, {200}, {1000}}) {
    WindowingEngine e;
    e.Configure(requested);
    int const L = e.frameLength();
    std::vector<float> out = runInBlocks(e, in, {37});
    e.framesPlayingOut = 0;
    int played = 0;
    // Has no end condition of its own: the loop ends when PlayOut returns 0, and the bound on
    // played below stops one that goes on too long.
    for (std::size_t b = 0;; ++b) {
      int const n = blocks[b % blocks.size()];
      std::vector<float> block(2 * n, -1.0f);
      e.framesInRun = 0;
      int const got = e.PlayOut(block.data(), n);
      if (got == 0) {
        EXPECT_EQ(block, std::vector<float>(2 * n, -1.0f)) << "nothing written once the delay is out";
        EXPECT_EQ(e.framesInRun, 0) << "nor a frame processed";
        break;
      }
      // A call returns only the frames still in the delay: a block of 1000 gets 200, and the rest
      // of it is filled with zeros.
      ASSERT_EQ(got, std::min(n, L - played)) << "block " << b;
      for (int i = 2 * got; i < 2 * n; ++i) ASSERT_EQ(block[i], 0.0f) << "after the play-out, block " << b;
      out.insert(out.end(), block.begin(), block.begin() + 2 * got);
      played += got;
      ASSERT_LE(played, L);
    }
    EXPECT_EQ(played, L);
    // With the input ending at 730 and the play-out at 930, the boundaries at 800 and 900 fall
    // within it.
    EXPECT_EQ(e.framesPlayingOut, 2) << "the input ended inside a half-frame: two frames end during the play-out";
    EXPECT_EQ(out, std::vector<float>(reference.begin(), reference.begin() + 2 * (frames + L)))
        << "the same as silence through Run, block " << blocks[0];
    for (int i = 0; i < frames; ++i)
      for (int ch = 0; ch < 2; ++ch) ASSERT_NEAR(out[2 * (i + L) + ch], in[2 * i + ch], 0.02f) << i;
    EXPECT_EQ(e.PlayOut(out.data(), 10), 0) << "still nothing";
    // The next input starts from a silent delay: L zeros, then that input.
    std::vector<float> const next = noise(3 * L, 12);
    std::vector<float> const after = runInBlocks(e, next, {45});
    for (int i = 0; i < 2 * L; ++i) ASSERT_EQ(after[i], 0.0f) << "start of the next input, sample " << i;
    for (int i = 0; i < 2 * 2 * L; ++i) ASSERT_NEAR(after[i + 2 * L], next[i], 0.02f) << i;
  }
}

TEST(FrameEngine, NothingToPlayOutBeforeAnyInputOrAfterANewLength) {
  WindowingEngine e;
  std::vector<float> block(2 * 64, -1.0f);
  EXPECT_EQ(e.PlayOut(block.data(), 64), 0) << "not configured";
  e.Configure(300);
  EXPECT_EQ(e.PlayOut(block.data(), 64), 0) << "no input yet";
  std::vector<float> const in = noise(500, 13);
  runInBlocks(e, in, {256});
  // The length is the same as before, yet configuring again still empties the delay.
  e.Configure(300);
  // Clears the count left by the last block of the input, so that the check at the end sees only
  // frames processed by PlayOut.
  e.framesInRun = 0;
  EXPECT_EQ(e.PlayOut(block.data(), 64), 0) << "a new length discards the delay";
  EXPECT_EQ(block, std::vector<float>(2 * 64, -1.0f));
  EXPECT_EQ(e.framesInRun, 0);
}

// A non-finite sample in the delay drops the rest of the tail and leaves the
// delay silent.
TEST(FrameEngine, ATailThatIsNotFiniteIsDropped) {
  for (float bad : {INFINITY, -INFINITY, NAN}) {
    WindowingEngine e;
    e.Configure(200);
    std::vector<float> in = noise(450, 14);
    // After 450 frames the delay holds 250 to 449. Frame 430 lies past the boundary at 400, so it
    // first enters a processed frame at 500, during the play-out.
    in[2 * 430 + 1] = bad;  // still in the delay when the input stops
    runInBlocks(e, in, {256});
    std::vector<float> block(2 * 256, -1.0f);
    EXPECT_EQ(e.PlayOut(block.data(), 256), 0) << bad;
    // Here the block is zeroed although 0 is returned, unlike a call on a delay already played
    // out, which leaves the buffer as it was.
    EXPECT_EQ(block, std::vector<float>(2 * 256, 0.0f)) << bad;
    EXPECT_EQ(e.PlayOut(block.data(), 256), 0) << bad;
    std::vector<float> const next = noise(600, 15);
    std::vector<float> const after = runInBlocks(e, next, {256});
    for (int i = 0; i < 2 * 200; ++i) ASSERT_EQ(after[i], 0.0f) << bad << " at " << i;
    for (int i = 0; i < 2 * 400; ++i) ASSERT_NEAR(after[i + 2 * 200], next[i], 0.02f) << bad << " at " << i;
  }
}

}  // namespace
