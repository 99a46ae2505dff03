// Audio files read and written block by block (through libsndfile natively,
// as WAV files on Windows), sample-rate conversion (libsoxr's, natively), and the outputs of a command renamed into
// place only once all of them are complete. The file's ±1.0 is the host's ±32768.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AudioCodec.h"
#include "Session.h"

// Reads an audio file ("-": standard input), mono duplicated to stereo; other
// channel counts are refused. Counts the samples that are infinite or NaN (they
// are passed on as they are).
class AudioFileSource : public FrameSource {
 public:
  explicit AudioFileSource(std::string const &path, int chunkFrames = 4096);
  ~AudioFileSource() override;
  AudioFileSource(AudioFileSource const &) = delete;
  AudioFileSource &operator=(AudioFileSource const &) = delete;

  int read(float *samples, int frames) override;
  bool atEnd() override;

  std::string const &name() const { return name_; }
  int rate() const { return rate_; }
  // The length the header gives, or -1 when it is not known (a pipe).
  long long frames() const { return frames_; }
  long long framesRead() const { return framesRead_; }
  long long nonFinite() const { return nonFinite_; }

 private:
  bool refill();

  std::string name_;
  std::unique_ptr<SampleReader> file_;
  int channels_ = 0, rate_ = 0;
  long long frames_ = -1, framesRead_ = 0, nonFinite_ = 0;
  std::vector<float> raw_, chunk_;  // as read; as stereo in the host's scale
  std::vector<double> rawDoubles_;  // as read from a file of doubles (raw_ is then empty)
  int chunkFrames_, chunkUsed_ = 0, chunkHeld_ = 0;
  bool ended_ = false;
};

// `from` converted from one sample rate to another (refused with HostError where
// the build has no converter).
class Resampler : public FrameSource {
 public:
  Resampler(FrameSource &from, int fromRate, int toRate);
  ~Resampler() override;
  Resampler(Resampler const &) = delete;
  Resampler &operator=(Resampler const &) = delete;

  int read(float *samples, int frames) override;
  bool atEnd() override;

 private:
  int convert(float *samples, int frames);

  FrameSource &from_;
  struct soxr *converter_ = nullptr;
  std::vector<float> in_, ahead_;
  int inUsed_ = 0, inHeld_ = 0, aheadHeld_ = 0;
  bool fromEnded_ = false, drained_ = false;
};

// A format and encoding (libsndfile's major format and subtype natively, a
// WavEncoding on Windows), and how to name them.
struct OutputFormat {
  int code = 0;  // 0: WAV, 32-bit float
  std::string name = "WAV, 32-bit float";
  bool clips = false;    // integer samples: levels beyond full scale are clipped
  bool doubles = false;  // 64-bit float samples, which take every host sample exactly
};

// The format for the output `path`: `format` names a major format as a file
// extension does ("" follows the path's extension; standard output, "-", is WAV),
// `subtype` the sample encoding ("" is the format's best: float where it takes
// floats, else 24 bits, else its codec). Throws HostError for unknown names and
// for combinations the build does not write (on Windows, anything but WAV).
OutputFormat outputFormat(std::string const &path, std::string const &format, std::string const &subtype, int rate);

// Writes stereo frames to a file in `format`. Integer formats clip (and count
// the samples that were beyond full scale) rather than wrap around.
class AudioFileSink : public FrameSink {
 public:
  // `file` is where to write, `name` the output as the user gave it,
  // `plannedFrames` how long it is to be (-1: unknown), which decides whether a
  // WAV file needs RF64.
  AudioFileSink(std::filesystem::path const &file, std::string const &name, OutputFormat const &format, int rate,
                long long plannedFrames = -1);
  ~AudioFileSink() override;
  AudioFileSink(AudioFileSink const &) = delete;
  AudioFileSink &operator=(AudioFileSink const &) = delete;

  void write(float const *samples, int frames) override;
  // Completes the file; throws HostError when it could not be written.
  void close();

  long long clipped() const { return clipped_; }
  // The highest magnitude written, in the file's scale (full scale 1.0).
  double peak() const { return peak_; }

 private:
  std::unique_ptr<SampleWriter> file_;
  std::string name_;
  bool countClipped_, doubles_;
  std::vector<float> scaled_;
  std::vector<double> scaledDoubles_;  // for a file of doubles, which takes every host sample exactly
  long long clipped_ = 0;
  double peak_ = 0.0;
};

// The outputs of one command. Each is written to a temporary file of a unique
// name beside its final name (beside the target of a symbolic link, which is
// written through) and renamed into place by commit() once every one is
// complete, so a command that fails, or is ended by SIGINT, SIGTERM or SIGPIPE,
// leaves no output behind, partial or whole. "-" (standard output), a FIFO and a
// character device are written from a temporary copy by commit().
class Outputs {
 public:
  Outputs() = default;
  Outputs(Outputs const &) = delete;
  Outputs &operator=(Outputs const &) = delete;
  ~Outputs();

  // Where to write `path` until commit(). Creating that file at once refuses a
  // path that cannot be written before any work is done.
  std::filesystem::path add(std::string const &path);
  void commit();

 private:
  struct Pending {
    std::string name;               // as given
    std::filesystem::path final;    // the file renamed into place (empty: standard output)
    std::filesystem::path partial;  // the file written meanwhile
    bool copied;                    // standard output, a FIFO or a device: copied into, not renamed over
    bool done;                      // renamed into place
  };
  std::vector<Pending> pending_;
};

// A whole signal written as 32-bit float WAV, renamed into place when complete.
void writeAudio(std::filesystem::path const &path, StereoSignal const &signal, int rate);

// The host-scale level in dBFS (-inf for silence).
double decibels(double hostLevel);
