#include "AudioFiles.h"

#include <fcntl.h>
#include <soxr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "SafeOutput.h"

namespace fs = std::filesystem;

namespace {

constexpr double toHost = 32768.0, toFile = 1.0 / 32768.0;

// Whether a file's samples are doubles: those hold every host sample exactly,
// those below 2^-111 (2^-126 of full scale) too, where a float file loses bits.
bool holdsDoubles(int format) { return (format & SF_FORMAT_SUBMASK) == SF_FORMAT_DOUBLE; }

std::string errnoText() { return std::strerror(errno); }

// A descriptor for reading `path`, or HostError with the system's reason.
int openForReading(std::string const &path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) throw HostError("cannot read '" + path + "': it is a folder");
  int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw HostError("cannot read '" + path + "': " + errnoText());
  if (fs::is_regular_file(path, ec) && fs::file_size(path, ec) == 0) {
    ::close(fd);
    throw HostError("cannot read '" + path + "': the file is empty");
  }
  return fd;
}

}  // namespace

AudioFileSource::AudioFileSource(std::string const &path, int chunkFrames)
    : name_(path == "-" ? "standard input" : path), chunkFrames_(std::max(1, chunkFrames)) {
  SF_INFO info{};
  int const fd = path == "-" ? STDIN_FILENO : openForReading(path);
  file_ = sf_open_fd(fd, SFM_READ, &info, path == "-" ? SF_FALSE : SF_TRUE);
  if (!file_) throw HostError("cannot read '" + name_ + "': " + sf_strerror(nullptr));
  if (info.channels < 1 || info.channels > 2) {
    sf_close(file_);
    throw HostError("'" + name_ + "' has " + std::to_string(info.channels) + " channels; mono or stereo expected");
  }
  channels_ = info.channels;
  rate_ = info.samplerate;
  frames_ = info.frames == SF_COUNT_MAX ? -1 : (long long)info.frames;
  std::size_t const rawSize = std::size_t(chunkFrames_) * std::size_t(channels_);
  if (holdsDoubles(info.format))
    rawDoubles_.resize(rawSize);
  else
    raw_.resize(rawSize);
  chunk_.resize(2 * std::size_t(chunkFrames_));
}

AudioFileSource::~AudioFileSource() { sf_close(file_); }

bool AudioFileSource::refill() {
  if (ended_) return false;
  bool const doubles = !rawDoubles_.empty();
  sf_count_t const got = doubles ? sf_readf_double(file_, rawDoubles_.data(), chunkFrames_)
                                 : sf_readf_float(file_, raw_.data(), chunkFrames_);
  if (got <= 0) {
    if (sf_error(file_) != SF_ERR_NO_ERROR) throw HostError("failed reading '" + name_ + "': " + sf_strerror(file_));
    ended_ = true;
    return false;
  }
  std::size_t const channels = std::size_t(channels_);
  // Scaled in double, a float's product is exact, so it is the float product.
  auto sample = [&](std::size_t at) { return doubles ? rawDoubles_[at] : double(raw_[at]); };
  for (std::size_t i = 0; i < std::size_t(got); ++i) {
    double const left = sample(i * channels), right = sample(i * channels + channels - 1);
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
  while (done < frames && (chunkUsed_ < chunkHeld_ || refill())) {
    int const n = std::min(frames - done, chunkHeld_ - chunkUsed_);
    std::copy_n(chunk_.data() + 2 * chunkUsed_, 2 * n, samples + 2 * done);
    chunkUsed_ += n;
    done += n;
  }
  framesRead_ += done;
  return done;
}

bool AudioFileSource::atEnd() { return chunkUsed_ >= chunkHeld_ && !refill(); }

namespace {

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

int Resampler::convert(float *samples, int frames) {
  int done = 0;
  while (done < frames && !drained_) {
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
    inUsed_ += int(used);
    done += int(made);
    if (flushing && made == 0) drained_ = true;
  }
  return done;
}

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

bool Resampler::atEnd() {
  if (aheadHeld_ == 0) aheadHeld_ = convert(ahead_.data(), 1);
  return aheadHeld_ == 0;
}

namespace {

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

struct Named {
  char const *name;
  int code;
};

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
Alias const aliases[] = {{"aif", "aiff", 0}, {"aifc", "aiff", 0}, {"ogg", "oga", 0}, {"opus", "oga", SF_FORMAT_OPUS},
                         {"wave", "wav", 0}, {"snd", "au", 0},    {"mp3", "m1a", 0}};

std::vector<SF_FORMAT_INFO> majorFormats() {
  int count = 0;
  sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
  std::vector<SF_FORMAT_INFO> formats;
  for (int i = 0; i < count; ++i) {
    SF_FORMAT_INFO f{};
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

OutputFormat outputFormat(std::string const &path, std::string const &format, std::string const &subtype, int rate) {
  std::string wanted = lowered(format);
  if (wanted.empty()) {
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
    if (!takes(major.format, sub, rate))
      throw HostError(std::string(major.name) + " does not take --subtype '" + subtype + "' at " +
                      std::to_string(rate) + " samples per second");
  } else if (preferred && takes(major.format, preferred, rate)) {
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
  for (int floating : {SF_FORMAT_FLOAT, SF_FORMAT_DOUBLE, SF_FORMAT_VORBIS, SF_FORMAT_OPUS, SF_FORMAT_MPEG_LAYER_III})
    if (sub == floating) return chosen;
  chosen.clips = true;
  return chosen;
}

AudioFileSink::AudioFileSink(fs::path const &file, std::string const &name, OutputFormat const &format, int rate,
                             long long plannedFrames)
    : name_(name), countClipped_(format.clips), doubles_(holdsDoubles(format.code)) {
  int const fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw HostError("cannot write '" + name + "': " + errnoText());
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 2;
  try {
    info.format = containerFor(format.code, plannedFrames, ::lseek(fd, 0, SEEK_CUR) >= 0, name);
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

AudioFileSink::~AudioFileSink() {
  if (file_) sf_close(file_);
}

void AudioFileSink::write(float const *samples, int frames) {
  std::size_t const count = 2 * std::size_t(frames);
  scaledDoubles_.resize(doubles_ ? count : 0);
  scaled_.resize(doubles_ ? 0 : count);
  for (std::size_t i = 0; i < count; ++i) {
    double const exact = double(samples[i]) * toFile;
    // Rounded once to a float, as the float product would be.
    double const v = doubles_ ? exact : double(float(exact));
    double const size = std::fabs(v);
    if (size > peak_) peak_ = size;
    clipped_ += countClipped_ && size > 1.0;
    if (doubles_)
      scaledDoubles_[i] = v;
    else
      scaled_[i] = float(v);
  }
  if ((doubles_ ? sf_writef_double(file_, scaledDoubles_.data(), frames)
                : sf_writef_float(file_, scaled_.data(), frames)) != frames)
    throw HostError("failed writing '" + name_ + "': " + sf_strerror(file_));
}

void AudioFileSink::close() {
  int const error = sf_close(file_);
  file_ = nullptr;
  if (error != 0) throw HostError("failed writing '" + name_ + "': " + sf_error_number(error));
}

Outputs::~Outputs() {
  for (Pending const &p : pending_)
    if (!p.done) releaseTemporary(p.partial, true);
}

fs::path Outputs::add(std::string const &path) {
  Pending next{path, {}, {}, false, false};
  if (path.empty()) throw HostError("the output file name is empty");
  if (path == "-") {
    for (Pending const &p : pending_)
      if (p.final.empty()) throw HostError("standard output is given for two outputs");
    next.partial = createTemporary("standard output's copy");
    pending_.push_back(next);
    return next.partial;
  }
  // A symbolic link is written through: its target is the file renamed into place.
  fs::path target = path;
  std::error_code ec;
  for (int links = 0; links < 40 && fs::is_symlink(target, ec); ++links) {
    fs::path const to = fs::read_symlink(target, ec);
    target = to.is_absolute() ? to : target.parent_path() / to;
  }
  if (fs::is_directory(target, ec)) throw HostError("cannot write '" + path + "': it is a folder");
  next.final = fs::absolute(target).lexically_normal();
  for (Pending const &p : pending_)
    if (p.final == next.final) throw HostError("'" + path + "' is given for two outputs");
  // A FIFO or a device gets the finished file copied into it, never renamed over it.
  next.copied = isStreamFile(next.final);
  next.partial = next.copied ? createTemporary("the copy of '" + path + "'") : createTemporaryBeside(next.final, path);
  pending_.push_back(next);
  return next.partial;
}

void Outputs::commit() {
  for (Pending &p : pending_) {
    if (p.final.empty() || p.copied) continue;
    std::error_code ec;
    fs::rename(p.partial, p.final, ec);
    if (ec) throw HostError("cannot write '" + p.name + "': " + ec.message());
    releaseTemporary(p.partial, false);
    p.done = true;
  }
  for (Pending const &p : pending_) {
    if (!p.final.empty() && !p.copied) continue;
    bool const toStdout = p.final.empty();
    std::string const what = toStdout ? "standard output" : "'" + p.name + "'";
    std::FILE *copy = std::fopen(p.partial.c_str(), "rb");
    if (!copy) throw HostError("cannot read the copy of " + what + " '" + p.partial.string() + "': " + errnoText());
    std::FILE *to = toStdout ? stdout : std::fopen(p.final.c_str(), "wb");
    if (!to) {
      int const reason = errno;
      std::fclose(copy);
      throw HostError("cannot write " + what + ": " + std::strerror(reason));
    }
    char buffer[1 << 16];
    bool failed = false;
    for (std::size_t n; !failed && (n = std::fread(buffer, 1, sizeof buffer, copy)) > 0;)
      failed = std::fwrite(buffer, 1, n, to) != n;
    failed = failed || std::ferror(copy) || std::fflush(to) != 0;
    int const reason = errno;
    std::fclose(copy);
    failed = (!toStdout && std::fclose(to) != 0) || failed;
    if (failed) throw HostError("failed writing " + what + ": " + std::strerror(reason));
  }
  for (Pending const &p : pending_)
    if (p.final.empty() || p.copied) releaseTemporary(p.partial, true);
  pending_.clear();
}

void writeAudio(fs::path const &path, StereoSignal const &signal, int rate) {
  Outputs outputs;
  AudioFileSink sink(outputs.add(path.string()), path.string(), OutputFormat{}, rate);
  sink.write(signal.samples.data(), signal.frames());
  sink.close();
  outputs.commit();
}

double decibels(double hostLevel) { return hostLevel > 0 ? 20.0 * std::log10(hostLevel / 32768.0) : -INFINITY; }
