// What the audio files need of the library that reads and writes them:
// libsndfile (and libsoxr's conversions) natively, the WAV codec on Windows.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

struct OutputFormat;

// An open file's interleaved samples, full scale 1.0. Errors are HostError.
class SampleReader {
 public:
  virtual ~SampleReader() = default;
  int channels = 0, rate = 0;
  long long frames = -1;  // -1: not known (a pipe)
  bool doubles = false;   // whether read(double *) holds more than floats do
  // Up to `count` frames; 0 at the end.
  virtual long long read(float *samples, long long count) = 0;
  virtual long long read(double *samples, long long count) = 0;
};

// Opens `path` ("-": standard input) for reading; `name` names it in errors.
std::unique_ptr<SampleReader> openSamples(std::string const &path, std::string const &name);

class SampleWriter {
 public:
  virtual ~SampleWriter() = default;
  virtual void write(float const *samples, long long frames) = 0;
  virtual void write(double const *samples, long long frames) = 0;
  // Completes the file.
  virtual void close() = 0;
};

// Creates `file` as stereo `format` at `rate`; see AudioFileSink.
std::unique_ptr<SampleWriter> createSamples(std::filesystem::path const &file, std::string const &name,
                                            OutputFormat const &format, int rate, long long plannedFrames);
