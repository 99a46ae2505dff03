// The audio files of the Windows build, which has neither libsndfile nor
// libsoxr: WAV files through WavFile, and no sample-rate conversion.
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstring>

#include "AudioFiles.h"
#include "SafeOutput.h"
#include "WavFile.h"

namespace fs = std::filesystem;

namespace {

// `subtype` is the word matched against the --subtype option, `name` the wording shown for the
// chosen format.
struct Encoding {
  char const *subtype, *name;
  WavEncoding encoding;
};
Encoding const encodings[] = {{"float", "32 bit float", WavEncoding::float32},
                              {"pcm16", "Signed 16 bit PCM", WavEncoding::pcm16},
                              {"pcm24", "Signed 24 bit PCM", WavEncoding::pcm24},
                              {"pcm32", "Signed 32 bit PCM", WavEncoding::pcm32},
                              {"double", "64 bit float", WavEncoding::float64}};

// Changes A to Z only, whatever the locale; other bytes stay as they are.
std::string lowered(std::string text) {
  for (char &c : text) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

// Reads a WAV file, or standard input for the path "-", through a WavReader. It closes only a file
// it opened itself, never standard input.
class FileReader : public SampleReader {
 public:
  FileReader(std::string const &path, std::string const &name) : stdin_(path == "-") {
    if (stdin_) {
      // In text mode Windows would turn CR LF pairs into LF and take a 0x1A byte as the end of the
      // file, which would corrupt the samples.
      _setmode(_fileno(stdin), _O_BINARY);
      file_ = stdin;
    } else {
      refuseUnreadable(path);
      file_ = _wfopen(fs::path(path).c_str(), L"rb");
      if (!file_) throw HostError("cannot read '" + path + "': " + std::strerror(errno));
    }
    try {
      wav_.emplace(file_, name);
    } catch (...) {
      // The destructor does not run when a constructor throws, so the file has to be closed here.
      if (!stdin_) std::fclose(file_);
      throw;
    }
    channels = wav_->channels();
    rate = wav_->rate();
    frames = wav_->frames();
    doubles = wav_->encoding() == WavEncoding::float64;
  }
  ~FileReader() override {
    if (!stdin_) std::fclose(file_);
  }
  FileReader(FileReader const &) = delete;
  FileReader &operator=(FileReader const &) = delete;

  long long read(double *samples, long long count) override { return wav_->read(samples, count); }
  long long read(float *samples, long long count) override {
    long long done = 0;
    while (done < count) {
      long long const got = wav_->read(buffer_, std::min<long long>(count - done, bufferFrames));
      // Only a read of no frames ends the loop early, so a result below `count` means that the
      // samples have run out.
      if (got == 0) break;
      for (long long i = 0; i < got * channels; ++i) samples[done * channels + i] = float(buffer_[i]);
      done += got;
    }
    return done;
  }

 private:
  static constexpr long long bufferFrames = 512;
  bool stdin_;
  std::FILE *file_ = nullptr;
  std::optional<WavReader> wav_;
  double buffer_[2 * bufferFrames];
};

// Writes two-channel samples through a WavWriter. close() must be called to complete the file, as
// the destructor only releases the handle.
class FileWriter : public SampleWriter {
 public:
  // A file of unknown length is written as the native build writes one, WAVE_FORMAT_EXTENSIBLE.
  FileWriter(fs::path const &file, std::string const &name, OutputFormat const &format, int rate, bool extensible)
      : name_(name) {
    file_ = _wfopen(file.c_str(), L"wb");
    if (!file_) throw HostError("cannot write '" + name + "': " + std::strerror(errno));
    try {
      // A code of 0 means that no encoding was chosen and gives 32-bit float. Other codes are the
      // encoding's number plus one, as outputFormat() sets them, so one is taken off again.
      wav_.emplace(file_, name, WavEncoding(format.code == 0 ? int(WavEncoding::float32) : format.code - 1), 2, rate,
                   extensible);
    } catch (...) {
      std::fclose(file_);
      throw;
    }
  }
  ~FileWriter() override {
    // Reached with an open file when close() was not called or its finish() threw. If finish()
    // never ran, the header still has a data size of 0, which WavReader takes as unknown length.
    if (file_) std::fclose(file_);
  }
  FileWriter(FileWriter const &) = delete;
  FileWriter &operator=(FileWriter const &) = delete;

  void write(double const *samples, long long frames) override { wav_->write(samples, frames); }
  void write(float const *samples, long long frames) override {
    for (long long done = 0; done < frames;) {
      // Widens the samples in blocks: 700 frames go out as 512 and then 188.
      long long const n = std::min<long long>(frames - done, bufferFrames);
      for (long long i = 0; i < 2 * n; ++i) buffer_[i] = samples[2 * done + i];
      wav_->write(buffer_, n);
      done += n;
    }
  }
  void close() override {
    // finish() goes back into the header, so it has to run while the file is still open.
    wav_->finish();
    int const failed = std::fclose(file_);
    // Cleared before the throw below, so that the destructor does not close the file a second
    // time.
    file_ = nullptr;
    if (failed != 0) throw HostError("failed writing '" + name_ + "': " + std::strerror(errno));
  }

 private:
  static constexpr long long bufferFrames = 512;
  std::string name_;
  std::FILE *file_ = nullptr;
  std::optional<WavWriter> wav_;
  double buffer_[2 * bufferFrames];
};

}  // namespace

std::unique_ptr<SampleReader> openSamples(std::string const &path, std::string const &name) {
  return std::make_unique<FileReader>(path, name);
}

std::unique_ptr<SampleWriter> createSamples(fs::path const &file, std::string const &name, OutputFormat const &format,
                                            int rate, long long plannedFrames) {
  // A negative plannedFrames stands for an unknown length.
  return std::make_unique<FileWriter>(file, name, format, rate, plannedFrames < 0);
}

// The given format decides; without one the path's extension does, and "-" without a format is
// written as WAV.
OutputFormat outputFormat(std::string const &path, std::string const &format, std::string const &subtype, int) {
  std::string wanted = lowered(format);
  if (wanted.empty() && path != "-") {
    std::string const extension = lowered(fs::path(path).extension().string());
    // extension() includes the point, so a size of 1 is a name that ends in a bare point.
    if (extension.size() < 2)
      throw HostError("'" + path + "' has no extension to choose its format by; this build writes WAV files (.wav)");
    wanted = extension.substr(1);
  }
  if (!wanted.empty() && wanted != "wav" && wanted != "wave")
    throw HostError("this build writes WAV files only, not '" + wanted + "'" +
                    (format.empty() ? " (of '" + path + "')" : "") + "; name the output .wav or give --format wav");
  OutputFormat chosen;
  std::string const sub = subtype.empty() ? "float" : lowered(subtype);
  std::string known;
  for (Encoding const &e : encodings) {
    // The list is complete only when no entry matched, which is the one case that uses it.
    known += (known.empty() ? "" : ", ") + std::string(e.subtype);
    if (sub != e.subtype) continue;
    // One is added so that 0 stays free for a format not chosen; FileWriter takes it off again.
    chosen.code = int(e.encoding) + 1;
    chosen.name = std::string("WAV (Microsoft), ") + e.name;
    // The integer encodings cut off samples beyond full scale, while the float ones keep them.
    chosen.clips = e.encoding != WavEncoding::float32 && e.encoding != WavEncoding::float64;
    chosen.doubles = e.encoding == WavEncoding::float64;
    return chosen;
  }
  throw HostError("unknown --subtype '" + subtype + "'; this build writes WAV files as " + known);
}

// Ends in a throw whatever the rates, so read() and atEnd() below are never reached on an object
// built here; they only complete the class and report no frames.
Resampler::Resampler(FrameSource &from, int fromRate, int toRate) : from_(from) {
  requireConversionRatio(fromRate, toRate);
  throw HostError("cannot convert " + std::to_string(fromRate) + " to " + std::to_string(toRate) +
                  " samples per second: this build has no sample-rate converter (run at the file's rate, or convert "
                  "the file first)");
}

Resampler::~Resampler() = default;
int Resampler::read(float *, int) { return 0; }
bool Resampler::atEnd() { return true; }
