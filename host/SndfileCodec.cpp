// The audio files of the native build: libsndfile reads and writes them,
// libsoxr converts their rates.
#include <fcntl.h>
#include <sndfile.h>
#include <soxr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "AudioFiles.h"
#include "SafeOutput.h"

namespace fs = std::filesystem;

namespace {

// Whether a file's samples are doubles: those hold every host sample exactly,
// those below 2^-111 (2^-126 of full scale) too, where a float file loses bits.
bool holdsDoubles(int format) { return (format & SF_FORMAT_SUBMASK) == SF_FORMAT_DOUBLE; }

// Call it straight after the failing call, as later calls may overwrite errno.
std::string errnoText() { return std::strerror(errno); }

// A descriptor for reading `path`, or HostError with the system's reason.
int openForReading(std::string const &path) {
  refuseUnreadable(path);
  int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw HostError("cannot read '" + path + "': " + errnoText());
  return fd;
}

// The bytes a sample takes in a WAV file; codecs count as one, the least they take.
int bytesPerSample(int code) {
  switch (code & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_16: return 2;
    case SF_FORMAT_PCM_24: return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: return 4;
    case SF_FORMAT_DOUBLE: return 8;
    default: return 1;
  }
}

// Reads through libsndfile with counts in frames, not single samples. A file's descriptor is
// handed over with SF_TRUE and closed by sf_close; standard input is passed with SF_FALSE and
// stays open.
class SndfileReader : public SampleReader {
 public:
  SndfileReader(std::string const &path, std::string const &name) : name_(name) {
    SF_INFO info{};
    int const fd = path == "-" ? STDIN_FILENO : openForReading(path);
    file_ = sf_open_fd(fd, SFM_READ, &info, path == "-" ? SF_FALSE : SF_TRUE);
    if (!file_) throw HostError("cannot read '" + name_ + "': " + sf_strerror(nullptr));
    channels = info.channels;
    rate = info.samplerate;
    // SF_COUNT_MAX stands for a length libsndfile cannot tell, which becomes -1 here.
    frames = info.frames == SF_COUNT_MAX ? -1 : (long long)info.frames;
    doubles = holdsDoubles(info.format);
  }
  ~SndfileReader() override { sf_close(file_); }
  SndfileReader(SndfileReader const &) = delete;
  SndfileReader &operator=(SndfileReader const &) = delete;

  long long read(float *samples, long long count) override { return checked(sf_readf_float(file_, samples, count)); }
  long long read(double *samples, long long count) override { return checked(sf_readf_double(file_, samples, count)); }

 private:
  long long checked(sf_count_t got) {
    // Zero frames can mean the end or a failure, and only the error state tells them apart. A
    // positive count, even a short one, is returned without asking.
    if (got <= 0 && sf_error(file_) != SF_ERR_NO_ERROR)
      throw HostError("failed reading '" + name_ + "': " + sf_strerror(file_));
    return got;
  }

  std::string name_;
  SNDFILE *file_ = nullptr;
};

// Call close() to learn whether the file was finished properly: the destructor also closes it, but
// drops the result, as it must not throw.
class SndfileWriter : public SampleWriter {
 public:
  SndfileWriter(fs::path const &file, std::string const &name, OutputFormat const &format, int rate,
                long long plannedFrames)
      : name_(name) {
    int const code = format.code == 0 ? SF_FORMAT_WAV | SF_FORMAT_FLOAT : format.code;
    // An existing file is emptied here, before the format has been accepted.
    int const fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) throw HostError("cannot write '" + name + "': " + errnoText());
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    try {
      // lseek fails on a pipe, which is how containerFor learns whether the output is seekable. If
      // it throws, the descriptor has to be closed by hand, because the destructor does not run
      // for a constructor that throws.
      info.format = containerFor(code, plannedFrames, ::lseek(fd, 0, SEEK_CUR) >= 0, name);
    } catch (...) {
      ::close(fd);
      throw;
    }
    file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!file_) {
      std::string const reason = sf_strerror(nullptr);
      ::close(fd);
      throw HostError("cannot write '" + name + "' as " + format.name + ": " + reason);
    }
    // RF64 stays a plain WAV file while it fits one.
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64)
      sf_command(file_, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    // Beyond full scale an integer sample is clipped, not wrapped around.
    if (format.clips) sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  }
  ~SndfileWriter() override {
    if (file_) sf_close(file_);
  }
  SndfileWriter(SndfileWriter const &) = delete;
  SndfileWriter &operator=(SndfileWriter const &) = delete;

  void write(float const *samples, long long frames) override {
    checked(sf_writef_float(file_, samples, frames), frames);
  }
  void write(double const *samples, long long frames) override {
    checked(sf_writef_double(file_, samples, frames), frames);
  }
  void close() override {
    int const error = sf_close(file_);
    // Cleared before the throw so that the destructor does not close the handle again. With the
    // handle gone, the message has to come from the error number.
    file_ = nullptr;
    if (error != 0) throw HostError("failed writing '" + name_ + "': " + sf_error_number(error));
  }

 private:
  void checked(sf_count_t written, long long frames) {
    // A short count is a failure as well, since the rest of the block would be missing from the
    // file.
    if (written != frames) throw HostError("failed writing '" + name_ + "': " + sf_strerror(file_));
  }

  std::string name_;
  SNDFILE *file_ = nullptr;
};

}  // namespace

std::unique_ptr<SampleReader> openSamples(std::string const &path, std::string const &name) {
  return std::make_unique<SndfileReader>(path, name);
}

std::unique_ptr<SampleWriter> createSamples(fs::path const &file, std::string const &name, OutputFormat const &format,
                                            int rate, long long plannedFrames) {
  return std::make_unique<SndfileWriter>(file, name, format, rate, plannedFrames);
}

// Decides whether a WAV plan needs RF64. Other containers, and plans that fit, keep their code. A
// plan that is too long or unknown (negative) becomes RF64 if the output is seekable and the
// encoding allows it; failing that, an unknown length stays WAV and a known one throws.
int containerFor(int code, long long plannedFrames, bool seekable, std::string const &name) {
  if ((code & SF_FORMAT_TYPEMASK) != SF_FORMAT_WAV) return code;
  // Sizes over 32 bits wrap around in a WAV header. The room kept covers the
  // header and what a plan does not count (latency played after the input).
  constexpr long long wavLimit = 0xFFFFFFFFLL - (64LL << 20);
  // The limit is 4227858431 bytes, so stereo float at 8 bytes a frame fits up to 528482303 frames,
  // about three hours at 48000 a second. Dividing the limit, rather than multiplying the plan,
  // cannot overflow.
  bool const fits = plannedFrames >= 0 && plannedFrames <= wavLimit / (2LL * bytesPerSample(code));
  if (fits) return code;
  int const rf64 = SF_FORMAT_RF64 | (code & SF_FORMAT_SUBMASK);
  SF_INFO info{};
  // The question is only whether RF64 takes this encoding in stereo; the rate fills a field the
  // check needs and is not the output's.
  info.samplerate = 44100;
  info.channels = 2;
  info.format = rf64;
  if (seekable && sf_format_check(&info)) return rf64;
  if (plannedFrames < 0) return code;  // as long as it may be: nothing better can be written
  throw HostError("'" + name + "' would pass the 4 GiB a WAV file can hold, and " +
                  (seekable ? "RF64 does not take its encoding" : "it cannot be written as RF64 (not seekable)") +
                  "; choose another format (e.g. --format w64 or flac)");
}

namespace {

// Counted in frames; the input buffer holds two floats for each.
constexpr int resamplerChunk = 4096;

}  // namespace

Resampler::Resampler(FrameSource &from, int fromRate, int toRate) : from_(from), in_(2 * resamplerChunk), ahead_(2) {
  soxr_io_spec_t const io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  soxr_quality_spec_t const quality = soxr_quality_spec(SOXR_HQ, 0);
  // One thread: the same bits whatever the machine it runs on.
  soxr_runtime_spec_t const runtime = soxr_runtime_spec(1);
  requireConversionRatio(fromRate, toRate);
  soxr_error_t error = nullptr;
  converter_ = soxr_create(fromRate, toRate, 2, &error, &io, &quality, &runtime);
  if (error || !converter_)
    throw HostError("cannot convert " + std::to_string(fromRate) + " to " + std::to_string(toRate) +
                    " samples per second: " + (error ? error : "no converter"));
}

Resampler::~Resampler() { soxr_delete(converter_); }

// Gives fewer than `frames` only once the converter is drained, as FrameSource::read requires.
// inHeld_ and inUsed_ count frames in in_, and keep their values between calls so that input left
// over from one call starts the next.
int Resampler::convert(float *samples, int frames) {
  int done = 0;
  while (done < frames && !drained_) {
    // Refilled only when used up, because reading overwrites the buffer. fromEnded_ keeps an ended
    // source from being read again.
    if (inUsed_ == inHeld_ && !fromEnded_) {
      inUsed_ = 0;
      inHeld_ = from_.read(in_.data(), resamplerChunk);
      fromEnded_ = inHeld_ == 0;
    }
    // Once the input has ended, calls without input drain what the converter holds.
    bool const flushing = inUsed_ == inHeld_;
    std::size_t used = 0, made = 0;
    soxr_error_t const error =
        soxr_process(converter_, flushing ? nullptr : in_.data() + 2 * inUsed_, std::size_t(inHeld_ - inUsed_), &used,
                     samples + 2 * done, std::size_t(frames - done), &made);
    if (error) throw HostError(std::string("sample-rate conversion failed: ") + error);
    // The converter may take part of the input: with 3000 of 4096 frames used, the next round
    // starts at float 6000 and offers 1096 frames.
    inUsed_ += int(used);
    done += int(made);
    // No output while input is still going in is normal, as the converter may hold frames back.
    // Only an empty flushing call means the end.
    if (flushing && made == 0) drained_ = true;
  }
  return done;
}

// Hands out the frame atEnd() looked ahead at before converting more, or it would be lost: a
// request for 256 frames then converts only 255. A request for none returns first and leaves that
// frame held.
int Resampler::read(float *samples, int frames) {
  if (frames <= 0) return 0;
  int done = 0;
  if (aheadHeld_ > 0) {
    std::copy_n(ahead_.data(), 2, samples);
    aheadHeld_ = 0;
    done = 1;
  }
  return done + convert(samples + 2 * done, frames - done);
}

// The only way to know is to convert one frame, which is kept for read(). Repeated calls convert
// nothing further while it is held, and after the end convert() keeps returning 0.
bool Resampler::atEnd() {
  if (aheadHeld_ == 0) aheadHeld_ = convert(ahead_.data(), 1);
  return aheadHeld_ == 0;
}

namespace {

// The unsigned char matters: tolower is undefined for negative values other than EOF, which a
// plain char may hold.
std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

struct Named {
  char const *name;
  int code;
};

// The order is the order of preference: outputFormat takes the first entry a format accepts when
// no subtype is asked for. FLAC, for instance, refuses float and double and gets pcm24. Moving an
// entry can change the default encodings.
Named const subtypes[] = {
    {"float", SF_FORMAT_FLOAT},         {"double", SF_FORMAT_DOUBLE},     {"pcm24", SF_FORMAT_PCM_24},
    {"pcm16", SF_FORMAT_PCM_16},        {"pcm32", SF_FORMAT_PCM_32},      {"s8", SF_FORMAT_PCM_S8},
    {"u8", SF_FORMAT_PCM_U8},           {"ulaw", SF_FORMAT_ULAW},         {"alaw", SF_FORMAT_ALAW},
    {"ima-adpcm", SF_FORMAT_IMA_ADPCM}, {"ms-adpcm", SF_FORMAT_MS_ADPCM}, {"gsm610", SF_FORMAT_GSM610},
    {"vorbis", SF_FORMAT_VORBIS},       {"opus", SF_FORMAT_OPUS},         {"mp3", SF_FORMAT_MPEG_LAYER_III},
    {"alac16", SF_FORMAT_ALAC_16},      {"alac24", SF_FORMAT_ALAC_24},
};

// Names people give a format beside the extensions libsndfile lists.
struct Alias {
  char const *name, *extension;
  int subtype;  // 0: the format's best
};
// An alias leads to an extension libsndfile lists, and may prefer an encoding: "ogg" and "opus"
// share a container, but only "opus" asks for Opus.
Alias const aliases[] = {{"aif", "aiff", 0}, {"aifc", "aiff", 0}, {"ogg", "oga", 0}, {"opus", "oga", SF_FORMAT_OPUS},
                         {"wave", "wav", 0}, {"snd", "au", 0},    {"mp3", "m1a", 0}};

std::vector<SF_FORMAT_INFO> majorFormats() {
  int count = 0;
  sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
  std::vector<SF_FORMAT_INFO> formats;
  for (int i = 0; i < count; ++i) {
    SF_FORMAT_INFO f{};
    // The field works both ways: it carries the index in, and the call replaces it with the
    // format's code.
    f.format = i;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &f, sizeof f);
    formats.push_back(f);
  }
  return formats;
}

std::string formatNames() {
  std::vector<std::string> names;
  for (SF_FORMAT_INFO const &f : majorFormats()) names.push_back(f.extension);
  for (Alias const &a : aliases) names.push_back(a.name);
  std::sort(names.begin(), names.end());
  // unique drops only neighbouring repeats, so the sort has to come first.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::string text;
  for (std::string const &n : names) text += (text.empty() ? "" : ", ") + n;
  return text;
}

std::string subtypeName(int code) {
  SF_FORMAT_INFO f{};
  f.format = code & SF_FORMAT_SUBMASK;
  sf_command(nullptr, SFC_GET_FORMAT_INFO, &f, sizeof f);
  return f.name ? f.name : "?";
}

bool takes(int major, int subtype, int rate) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 2;
  info.format = major | subtype;
  return sf_format_check(&info) != 0;
}

}  // namespace

// Settles the container first, from `format` or else the path's extension, then the encoding: the
// subtype asked for, the alias's preferred one, or the first in the table that fits. Each choice
// is tested at `rate` in stereo, so a refusal comes before a file is created.
OutputFormat outputFormat(std::string const &path, std::string const &format, std::string const &subtype, int rate) {
  std::string wanted = lowered(format);
  if (wanted.empty()) {
    // extension() keeps the dot: "a.FLAC" gives ".flac" and then "flac", while "a." gives only
    // ".", too short to name a format.
    std::string const extension = lowered(fs::path(path).extension().string());
    if (path == "-")
      wanted = "wav";
    else if (extension.size() < 2)
      throw HostError("'" + path + "' has no extension to choose its format by; --format names one of " +
                      formatNames());
    else
      wanted = extension.substr(1);
  }
  int preferred = 0;
  std::string extension = wanted;
  for (Alias const &a : aliases)
    if (wanted == a.name) extension = a.extension, preferred = a.subtype;
  OutputFormat chosen;
  SF_FORMAT_INFO major{};
  for (SF_FORMAT_INFO const &f : majorFormats())
    if (extension == f.extension) {
      major = f;
      break;
    }
  // `major` is still zeroed if no extension matched, so a null name means not found.
  if (!major.name)
    throw HostError("unknown output format '" + wanted + "'" + (format.empty() ? " (of '" + path + "')" : "") +
                    "; known: " + formatNames());

  int sub = 0;
  if (!subtype.empty()) {
    for (Named const &s : subtypes)
      if (lowered(subtype) == s.name) sub = s.code;
    if (sub == 0) {
      std::string known;
      for (Named const &s : subtypes) known += (known.empty() ? "" : ", ") + std::string(s.name);
      throw HostError("unknown --subtype '" + subtype + "'; known: " + known);
    }
    // An encoding asked for by name is never replaced by another; if it does not fit, the call
    // fails.
    if (!takes(major.format, sub, rate))
      throw HostError(std::string(major.name) + " does not take --subtype '" + subtype + "' at " +
                      std::to_string(rate) + " samples per second");
  } else if (preferred && takes(major.format, preferred, rate)) {
    // An alias's preference is weaker: when the format does not take it, the table decides
    // instead.
    sub = preferred;
  } else {
    for (Named const &s : subtypes)
      if (takes(major.format, s.code, rate)) {
        sub = s.code;
        break;
      }
    if (sub == 0)
      throw HostError(std::string(major.name) + " takes no stereo audio at " + std::to_string(rate) +
                      " samples per second");
  }
  chosen.code = major.format | sub;
  chosen.name = std::string(major.name) + ", " + subtypeName(sub);
  chosen.doubles = holdsDoubles(chosen.code);
  // These encodings skip `clips`. The others, such as PCM and ADPCM, get it, and SndfileWriter
  // then turns on libsndfile's clipping.
  for (int floating : {SF_FORMAT_FLOAT, SF_FORMAT_DOUBLE, SF_FORMAT_VORBIS, SF_FORMAT_OPUS, SF_FORMAT_MPEG_LAYER_III})
    if (sub == floating) return chosen;
  chosen.clips = true;
  return chosen;
}
