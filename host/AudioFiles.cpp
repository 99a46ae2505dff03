/*
 * Converts between a file's samples, full scale 1.0, and the stereo floats the host works on, full
 * scale 32768, and puts finished outputs in place. A source decodes one chunk at a time through
 * refill(), which read() and atEnd() share; a sink scales each block back, measuring it on the way
 * to the codec. Outputs::add() hands out a temporary path to write to, and commit() later copies
 * or renames it. The writer must be closed before commit(), the order writeAudio() follows; what
 * commit() did not finish, the destructor cleans up.
 */
#include "AudioFiles.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "SafeOutput.h"
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace fs = std::filesystem;

namespace {

// Both are powers of two, so scaling a finite sample in double loses nothing: 0.5 in the file is
// 16384 in the host and comes back as 0.5.
constexpr double toHost = 32768.0, toFile = 1.0 / 32768.0;

std::string errnoText() { return std::strerror(errno); }

}  // namespace

AudioFileSource::AudioFileSource(std::string const &path, int chunkFrames)
    : name_(path == "-" ? "standard input" : path), chunkFrames_(std::max(1, chunkFrames)) {
  file_ = openSamples(path, name_);
  // refill() takes a frame's first and last channel as left and right, which is right for one or
  // two channels only.
  if (file_->channels < 1 || file_->channels > 2)
    throw HostError("'" + name_ + "' has " + std::to_string(file_->channels) + " channels; mono or stereo expected");
  channels_ = file_->channels;
  rate_ = file_->rate;
  frames_ = file_->frames;
  // Never zero, as both factors are at least 1. refill() relies on that: a rawDoubles_ that is not
  // empty tells it the file is read as doubles.
  std::size_t const rawSize = std::size_t(chunkFrames_) * std::size_t(channels_);
  if (file_->doubles)
    rawDoubles_.resize(rawSize);
  else
    raw_.resize(rawSize);
  chunk_.resize(2 * std::size_t(chunkFrames_));
}

AudioFileSource::~AudioFileSource() = default;

// Overwrites chunk_ and restarts chunkUsed_, so it may be called only once the held chunk is used
// up. ended_ stays set, so the reader is not asked again after its end.
bool AudioFileSource::refill() {
  if (ended_) return false;
  bool const doubles = !rawDoubles_.empty();
  long long const got =
      doubles ? file_->read(rawDoubles_.data(), chunkFrames_) : file_->read(raw_.data(), chunkFrames_);
  if (got <= 0) {
    ended_ = true;
    return false;
  }
  std::size_t const channels = std::size_t(channels_);
  // Scaled in double, a float's product is exact, so it is the float product.
  auto sample = [&](std::size_t at) { return doubles ? rawDoubles_[at] : double(raw_[at]); };
  for (std::size_t i = 0; i < std::size_t(got); ++i) {
    // In mono both indexes are i. In stereo, frame 3 takes samples 6 and 7.
    double const left = sample(i * channels), right = sample(i * channels + channels - 1);
    // A mono sample is counted once, although it goes to both sides.
    nonFinite_ += !std::isfinite(left) + (channels == 2 && !std::isfinite(right));
    chunk_[2 * i] = float(left * toHost);
    chunk_[2 * i + 1] = float(right * toHost);
  }
  chunkUsed_ = 0;
  chunkHeld_ = int(got);
  return true;
}

int AudioFileSource::read(float *samples, int frames) {
  int done = 0;
  // Goes on across chunks, so a short count means the file has ended. With chunks of 4096, a first
  // request for 5000 frames copies 4096, refills and copies 904.
  while (done < frames && (chunkUsed_ < chunkHeld_ || refill())) {
    int const n = std::min(frames - done, chunkHeld_ - chunkUsed_);
    std::copy_n(chunk_.data() + 2 * chunkUsed_, 2 * n, samples + 2 * done);
    chunkUsed_ += n;
    done += n;
  }
  framesRead_ += done;
  return done;
}

// May decode the next chunk to find out. That chunk stays held for the next read(), so asking
// loses no frames.
bool AudioFileSource::atEnd() { return chunkUsed_ >= chunkHeld_ && !refill(); }

AudioFileSink::AudioFileSink(fs::path const &file, std::string const &name, OutputFormat const &format, int rate,
                             long long plannedFrames)
    : file_(createSamples(file, name, format, rate, plannedFrames)),
      name_(name),
      countClipped_(format.clips),
      doubles_(format.doubles) {}

AudioFileSink::~AudioFileSink() = default;

void AudioFileSink::write(float const *samples, int frames) {
  std::size_t const count = 2 * std::size_t(frames);
  // Only the buffer of the file's own sample type is sized; the other is left empty.
  scaledDoubles_.resize(doubles_ ? count : 0);
  scaled_.resize(doubles_ ? 0 : count);
  for (std::size_t i = 0; i < count; ++i) {
    double const exact = double(samples[i]) * toFile;
    // Rounded once to a float, as the float product would be.
    double const v = doubles_ ? exact : double(float(exact));
    double const size = std::fabs(v);
    // A NaN compares false here and below, so it changes neither the peak nor the clip count.
    if (size > peak_) peak_ = size;
    // Counts samples, not frames, and only above full scale: 32768 gives exactly 1.0 and is not
    // counted, 32769 is.
    clipped_ += countClipped_ && size > 1.0;
    if (doubles_)
      scaledDoubles_[i] = v;
    else
      scaled_[i] = float(v);
  }
  if (doubles_)
    file_->write(scaledDoubles_.data(), frames);
  else
    file_->write(scaled_.data(), frames);
}

void AudioFileSink::close() { file_->close(); }

Outputs::~Outputs() {
  for (Pending const &p : pending_)
    if (!p.done) releaseTemporary(p.partial, true);
}

fs::path Outputs::add(std::string const &path) {
  Pending next{path, {}, {}, false, false};
  if (path.empty()) throw HostError("the output file name is empty");
  if (path == "-") {
    // An empty final path marks standard output, here and in commit().
    for (Pending const &p : pending_)
      if (p.final.empty()) throw HostError("standard output is given for two outputs");
    next.partial = createTemporary("standard output's copy");
    pending_.push_back(next);
    return next.partial;
  }
  // A symbolic link is written through: its target is the file renamed into place.
  fs::path target = path;
  std::error_code ec;
  // The limit ends a circle of links. A relative target is taken from the link's own folder:
  // /a/link to b/f becomes /a/b/f.
  for (int links = 0; links < 40 && fs::is_symlink(target, ec); ++links) {
    fs::path const to = fs::read_symlink(target, ec);
    target = to.is_absolute() ? to : target.parent_path() / to;
  }
  if (fs::is_directory(target, ec)) throw HostError("cannot write '" + path + "': it is a folder");
  // Made absolute and normalised so that "x.wav" and "./x.wav" are found to be the same output.
  next.final = fs::absolute(target).lexically_normal();
  for (Pending const &p : pending_)
    if (p.final == next.final) throw HostError("'" + path + "' is given for two outputs");
  // A FIFO or a device gets the finished file copied into it, never renamed over it.
  next.copied = isStreamFile(next.final);
  // Being beside the final file keeps the later rename within one folder. The entry is added only
  // after this succeeds, so a throw leaves the list as it was.
  next.partial = next.copied ? createTemporary("the copy of '" + path + "'") : createTemporaryBeside(next.final, path);
  pending_.push_back(next);
  return next.partial;
}

void Outputs::commit() {
  // Standard output, FIFOs and devices first: until every one has the whole of
  // its file, a failure or a signal (a closed pipe) replaces nothing.
  for (Pending const &p : pending_) {
    if (!p.final.empty() && !p.copied) continue;
    bool const toStdout = p.final.empty();
    std::string const what = toStdout ? "standard output" : "'" + p.name + "'";
    std::FILE *copy = std::fopen(p.partial.string().c_str(), "rb");
    if (!copy) throw HostError("cannot read the copy of " + what + " '" + p.partial.string() + "': " + errnoText());
#ifdef _WIN32
    // In text mode Windows would write each newline byte as two bytes and so change the audio.
    if (toStdout) _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::FILE *to = toStdout ? stdout : std::fopen(p.final.string().c_str(), "wb");
    if (!to) {
      // Saved first, as closing the copy may change errno.
      int const reason = errno;
      std::fclose(copy);
      throw HostError("cannot write " + what + ": " + std::strerror(reason));
    }
    char buffer[1 << 16];
    bool failed = false;
    for (std::size_t n; !failed && (n = std::fread(buffer, 1, sizeof buffer, copy)) > 0;)
      failed = std::fwrite(buffer, 1, n, to) != n;
    // Flushing brings out errors in data still buffered; standard output is not closed here, so
    // nothing later would report them.
    failed = failed || std::ferror(copy) || std::fflush(to) != 0;
    int const reason = errno;
    std::fclose(copy);
    // fclose stands before "|| failed" so that the file is closed even after an earlier failure.
    failed = (!toStdout && std::fclose(to) != 0) || failed;
    if (failed) throw HostError("failed writing " + what + ": " + std::strerror(reason));
  }
  // Then the files, renamed into place one after another with no signal between.
  {
    SignalsHeldForRenames const held;
    for (Pending &p : pending_) {
      if (p.final.empty() || p.copied) continue;
      std::error_code ec;
      fs::rename(p.partial, p.final, ec);
      if (ec) throw HostError("cannot write '" + p.name + "': " + ec.message());
      releaseTemporary(p.partial, false);
      // Marked one by one: if a later rename throws, the destructor passes over those already in
      // place.
      p.done = true;
    }
  }
  for (Pending const &p : pending_)
    if (p.final.empty() || p.copied) releaseTemporary(p.partial, true);
  // Leaves the destructor nothing to release.
  pending_.clear();
}

void writeAudio(fs::path const &path, StereoSignal const &signal, int rate) {
  // Declared before the sink, so it is destroyed after it: on an exception the writer is gone
  // before its temporary file is released.
  Outputs outputs;
  AudioFileSink sink(outputs.add(path.string()), path.string(), OutputFormat{}, rate);
  sink.write(signal.samples.data(), signal.frames());
  sink.close();
  outputs.commit();
}

// 32768 gives 0 dB and 3276.8 gives -20. Zero, negative levels and NaN all fail the test and give
// -inf.
double decibels(double hostLevel) { return hostLevel > 0 ? 20.0 * std::log10(hostLevel / 32768.0) : -INFINITY; }
