/*
 * Reads and writes WAV samples over a FILE that the caller opens and closes. WavReader goes
 * through the chunks up to the samples in its constructor and never seeks, so it can read from a
 * pipe. WavWriter puts out a header with its sizes at 0, appends the encoded samples, and in
 * finish() goes back to fill in the sizes, changing the file to RF64 when it is too large for
 * RIFF. Samples pass in and out as doubles with full scale at 1.0, interleaved by channel,
 * whatever the encoding.
 */
#include "WavFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "Session.h"

namespace {

constexpr std::uint16_t tagPcm = 1, tagFloat = 3, tagExtensible = 0xFFFE;
// The GUID of a WAVE_FORMAT_EXTENSIBLE subformat after its first two bytes (the tag).
constexpr unsigned char guidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr std::uint32_t unknownSize = 0xFFFFFFFF;

// Put together byte by byte, so the result does not depend on the machine's byte order. Each byte
// is widened before its shift, as b[3] << 24 could overflow an int.
std::uint32_t le32(unsigned char const *b) {
  return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}
std::uint16_t le16(unsigned char const *b) { return std::uint16_t(b[0] | b[1] << 8); }
unsigned long long le64(unsigned char const *b) { return le32(b) | (unsigned long long)le32(b + 4) << 32; }

void set16(unsigned char *b, unsigned v) { b[0] = (unsigned char)v, b[1] = (unsigned char)(v >> 8); }
void set32(unsigned char *b, unsigned long v) { set16(b, unsigned(v & 0xFFFF)), set16(b + 2, unsigned(v >> 16)); }
void set64(unsigned char *b, unsigned long long v) {
  set32(b, (unsigned long)(v & 0xFFFFFFFF)), set32(b + 4, (unsigned long)(v >> 32));
}

bool tagIs(unsigned char const *b, char const *tag) { return std::memcmp(b, tag, 4) == 0; }

// An integer of `bits` bits, full scale 2^(bits-1), clipped and rounded as
// libsndfile's float to integer conversions do: the 32-bit value, rounded to
// nearest, then its top bits.
long integerSample(double v, int bits) {
  // For 16 bits, 0.5 becomes 1073741824 and, shifted down by 16, 16384; 1.0 is clipped to
  // 2147483647 and gives 32767; -1.0 gives -32768. The limits are tested before lrint because a
  // long has 32 bits on Windows and could not hold a larger result.
  double const scaled = v * 2147483648.0;
  long value;
  if (scaled >= 2147483647.0)
    value = 0x7FFFFFFFL;
  else if (scaled <= -2147483648.0)
    value = -0x7FFFFFFFL - 1;
  else
    value = long(std::lrint(scaled));
  return value >> (32 - bits);
}

}  // namespace

int wavBytes(WavEncoding encoding) {
  switch (encoding) {
    case WavEncoding::pcm16: return 2;
    case WavEncoding::pcm24: return 3;
    case WavEncoding::float64: return 8;
    // pcm32 and float32.
    default: return 4;
  }
}

WavReader::WavReader(std::FILE *file, std::string const &name) : file_(file), name_(name) {
  // Always throws, and the code after each call depends on that: nothing below checks again.
  auto fail = [&](std::string const &why) { throw HostError("cannot read '" + name_ + "': " + why); };
  auto need = [&](unsigned char *b, std::size_t n) {
    if (std::fread(b, 1, n, file_) != n) fail("the WAV file ends inside its header");
  };
  unsigned char head[12];
  if (std::fread(head, 1, sizeof head, file_) != sizeof head || !(tagIs(head, "RIFF") || tagIs(head, "RF64")) ||
      !tagIs(head + 8, "WAVE"))
    fail("not a WAV file (this build reads WAV files only: 16, 24 or 32-bit integer, 32 or 64-bit float)");
  bool const rf64 = tagIs(head, "RF64");
  unsigned long long data64 = 0;
  bool haveFormat = false;
  // Left only through the data chunk or a throw. The format, and for RF64 the ds64 chunk, must
  // therefore come before the data to be used.
  for (;;) {
    unsigned char chunk[8];
    need(chunk, 8);
    unsigned long long size = le32(chunk + 4);
    if (tagIs(chunk, "data")) {
      if (!haveFormat) fail("its data comes before its format");
      // RF64 sets the 32-bit size to all ones and keeps the real one in ds64. Without a ds64 chunk
      // data64 is 0, and the samples are read to the end of the file.
      if (rf64 && size == unknownSize) size = data64;
      // Not zero, since the format chunk was refused unless it had at least one channel. With
      // 16-bit stereo a frame has 4 bytes, so 1000 bytes of data are 250 frames.
      int const frameBytes = channels_ * wavBytes(encoding_);
      // A stream written before its length was known says 0 or 0xFFFFFFFF: read to its end.
      frames_ = size == 0 || size == unknownSize ? -1 : (long long)(size / (unsigned long long)frameBytes);
      left_ = frames_;
      return;
    }
    unsigned char body[64] = {};
    // Only the first 64 bytes of a chunk are kept, which covers the fields used below; the rest is
    // skipped.
    std::size_t const kept = std::size_t(std::min<unsigned long long>(size, sizeof body));
    need(body, kept);
    // Chunks are padded to an even length, and the pad byte is not part of `size`: for 101 bytes,
    // 64 are kept and 37 + 1 skipped. Reading instead of seeking lets this work on a pipe.
    for (unsigned long long skip = size - kept + (size & 1); skip > 0; --skip)
      if (std::fgetc(file_) == EOF) fail("the WAV file ends inside its header");
    // The data size follows the 8-byte RIFF size.
    if (tagIs(chunk, "ds64") && kept >= 16) data64 = le64(body + 8);
    if (!tagIs(chunk, "fmt ")) continue;
    if (kept < 16) fail("its format chunk is too short");
    std::uint16_t tag = le16(body);
    channels_ = le16(body + 2);
    rate_ = int(le32(body + 4));
    int const bits = le16(body + 14);
    // An extensible format keeps its real tag in the first two bytes of the subformat GUID, at
    // offset 24, and the GUID ends at byte 40.
    if (tag == tagExtensible) {
      if (kept < 40 || std::memcmp(body + 26, guidTail, sizeof guidTail) != 0)
        fail("an unknown WAVE_FORMAT_EXTENSIBLE subformat");
      tag = le16(body + 24);
    }
    int const blockAlign = le16(body + 12);
    if (tag == tagPcm && bits == 16)
      encoding_ = WavEncoding::pcm16;
    else if (tag == tagPcm && bits == 24)
      encoding_ = WavEncoding::pcm24;
    else if (tag == tagPcm && bits == 32)
      encoding_ = WavEncoding::pcm32;
    else if (tag == tagFloat && bits == 32)
      encoding_ = WavEncoding::float32;
    else if (tag == tagFloat && bits == 64)
      encoding_ = WavEncoding::float64;
    else
      fail("a WAV encoding this build does not read (format " + std::to_string(tag) + ", " + std::to_string(bits) +
           " bits); it reads 16, 24 or 32-bit integer and 32 or 64-bit float");
    // read() steps through the samples by wavBytes, so they must be packed without gaps: 24-bit
    // stereo must state 6 bytes a frame, and 8 is refused.
    if (channels_ < 1 || blockAlign != channels_ * wavBytes(encoding_)) fail("its format chunk does not add up");
    haveFormat = true;
  }
}

long long WavReader::read(double *samples, long long frames) {
  int const bytes = wavBytes(encoding_);
  long long done = 0;
  unsigned char buffer[4096];
  long long const perBuffer = (long long)sizeof buffer / (bytes * channels_);
  // left_ is negative when the length is unknown; it is then never counted down, and the end of
  // the file stops the loop.
  while (done < frames && left_ != 0) {
    long long want = std::min(frames - done, perBuffer);
    if (left_ > 0) want = std::min(want, left_);
    std::size_t const frameBytes = std::size_t(bytes * channels_);
    // fread counts whole frames, so a frame cut off at the end of the file is dropped.
    std::size_t const got = std::fread(buffer, frameBytes, std::size_t(want), file_);
    // A file shorter than its header says is not an error: the caller gets fewer frames. Only a
    // real read failure throws.
    if (got == 0) {
      if (std::ferror(file_)) throw HostError("failed reading '" + name_ + "': " + std::strerror(errno));
      break;
    }
    double *to = samples + done * channels_;
    for (std::size_t i = 0; i < got * std::size_t(channels_); ++i) {
      unsigned char const *b = buffer + i * std::size_t(bytes);
      switch (encoding_) {
        case WavEncoding::pcm16: to[i] = std::int16_t(le16(b)) / 32768.0; break;
        case WavEncoding::pcm24:
          // The three bytes go to the top of a 32-bit word, which puts the sign bit in its place,
          // and the word is scaled as a 32-bit sample. Bytes 00 00 40 give 0x40000000, which is
          // 0.5.
          to[i] = std::int32_t(std::uint32_t(b[0]) << 8 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 24) /
                  2147483648.0;
          break;
        // libsndfile rounds a 32-bit integer to a float before scaling it.
        case WavEncoding::pcm32: to[i] = double(float(std::int32_t(le32(b)))) / 2147483648.0; break;
        case WavEncoding::float32: {
          std::uint32_t const word = le32(b);
          float f;
          std::memcpy(&f, &word, 4);
          to[i] = f;
          break;
        }
        case WavEncoding::float64: {
          unsigned long long const word = le64(b);
          std::memcpy(&to[i], &word, 8);
          break;
        }
      }
    }
    done += (long long)got;
    if (left_ > 0) left_ -= (long long)got;
  }
  return done;
}

namespace {

// The header before the samples: RIFF and WAVE, room for a ds64 chunk (a JUNK
// chunk until the file needs RF64), the format.
constexpr int riffBytes = 12, junkBytes = 8 + 28;

}  // namespace

// Writes the whole header at once, with the RIFF and data sizes left at 0 for finish() to fill in.
WavWriter::WavWriter(std::FILE *file, std::string const &name, WavEncoding encoding, int channels, int rate,
                     bool extensible, unsigned long long riffLimit)
    : file_(file), name_(name), encoding_(encoding), channels_(channels), riffLimit_(riffLimit) {
  int const bytes = wavBytes(encoding), bits = 8 * bytes;
  bool const floating = encoding == WavEncoding::float32 || encoding == WavEncoding::float64;
  int const formatBytes = extensible ? 40 : 16;
  // Sized for the longer, extensible format; with the plain one only the first dataStart_ bytes
  // are written.
  unsigned char head[riffBytes + junkBytes + 8 + 40 + 8] = {};
  std::memcpy(head, "RIFF", 4);
  std::memcpy(head + 8, "WAVE", 4);
  // The same length as the ds64 chunk, so finish() can put one in its place without moving the
  // samples.
  std::memcpy(head + riffBytes, "JUNK", 4);
  set32(head + riffBytes + 4, 28);
  unsigned char *format = head + riffBytes + junkBytes;
  std::memcpy(format, "fmt ", 4);
  set32(format + 4, unsigned(formatBytes));
  set16(format + 8, extensible ? tagExtensible : floating ? tagFloat : tagPcm);
  set16(format + 10, unsigned(channels));
  set32(format + 12, unsigned(rate));
  // Bytes per second: 44100 frames of 16-bit stereo make 44100 * 4 = 176400.
  set32(format + 16, (unsigned long)rate * unsigned(channels * bytes));
  set16(format + 20, unsigned(channels * bytes));
  set16(format + 22, unsigned(bits));
  if (extensible) {
    set16(format + 24, 22);
    set16(format + 26, unsigned(bits));
    // The speaker mask: front left and right for stereo, front centre for mono, none assigned for
    // other counts.
    set32(format + 28, channels == 2 ? 3 : channels == 1 ? 4 : 0);
    set16(format + 32, floating ? tagFloat : tagPcm);
    std::memcpy(format + 34, guidTail, sizeof guidTail);
  }
  unsigned char *data = format + 8 + formatBytes;
  std::memcpy(data, "data", 4);
  // 80 for the plain format (12 + 36 + 8 + 16 + 8) and 104 for the extensible one.
  dataStart_ = long(data + 8 - head);
  put(head, std::size_t(dataStart_));
}

void WavWriter::put(void const *bytes, std::size_t size) {
  if (std::fwrite(bytes, 1, size, file_) != size)
    throw HostError("failed writing '" + name_ + "': " + std::strerror(errno));
}

void WavWriter::write(double const *samples, long long frames) {
  int const bytes = wavBytes(encoding_);
  std::size_t held = 0;
  for (long long i = 0; i < frames * channels_; ++i) {
    // 8 bytes is the largest sample, so there is room for the next one in any encoding.
    if (held + 8 > sizeof buffer_) put(buffer_, held), held = 0;
    unsigned char *b = buffer_ + held;
    double const v = samples[i];
    switch (encoding_) {
      case WavEncoding::float32: {
        float const f = float(v);
        std::uint32_t word;
        std::memcpy(&word, &f, 4);
        set32(b, word);
        break;
      }
      case WavEncoding::float64: {
        unsigned long long word;
        std::memcpy(&word, &v, 8);
        set64(b, word);
        break;
      }
      default: {
        // The low bytes of the two's complement value go out lowest first: in 24 bits, 0.5 is
        // 0x400000 and is written as 00 00 40.
        unsigned long const word = (unsigned long)integerSample(v, 8 * bytes);
        for (int k = 0; k < bytes; ++k) b[k] = (unsigned char)(word >> (8 * k));
      }
    }
    held += std::size_t(bytes);
  }
  // Nothing stays in the buffer between calls, so finish() has no samples left to write.
  put(buffer_, held);
  // put() throws on failure, so only bytes that were handed over in full are counted.
  dataBytes_ += frames * channels_ * bytes;
}

// Must be the last call, on a file that can seek: it leaves the position in the header, where
// further samples would overwrite the first ones.
void WavWriter::finish() {
  // The pad byte makes the chunk length even. It counts in the RIFF size but not in the data size.
  if (dataBytes_ & 1) put("", 1);
  // The file's length less the 8 bytes of the RIFF tag and size: with dataStart_ 80 and 1000 bytes
  // of data, 1072.
  unsigned long long const riffSize =
      (unsigned long long)dataStart_ - 8 + (unsigned long long)(dataBytes_ + (dataBytes_ & 1));
  bool const rf64 = riffSize > riffLimit_;
  unsigned char head[riffBytes + junkBytes];
  unsigned char size[4];
  std::memcpy(head, rf64 ? "RF64" : "RIFF", 4);
  set32(head + 4, rf64 ? unknownSize : (unsigned long)riffSize);
  std::memcpy(head + 8, "WAVE", 4);
  std::memcpy(head + riffBytes, rf64 ? "ds64" : "JUNK", 4);
  set32(head + riffBytes + 4, 28);
  std::memset(head + riffBytes + 8, 0, 28);
  // In RF64 both 32-bit sizes are set to all ones, and the real values go here: RIFF size, data
  // size and frame count. The last four bytes stay 0, for an empty table.
  if (rf64) {
    set64(head + riffBytes + 8, riffSize);
    set64(head + riffBytes + 16, (unsigned long long)dataBytes_);
    set64(head + riffBytes + 24, (unsigned long long)(dataBytes_ / (channels_ * wavBytes(encoding_))));
  }
  set32(size, rf64 ? unknownSize : (unsigned long)dataBytes_);
  if (std::fseek(file_, 0, SEEK_SET) != 0) throw HostError("cannot complete '" + name_ + "': " + std::strerror(errno));
  put(head, sizeof head);
  // The data chunk's size field is the four bytes just before the samples.
  if (std::fseek(file_, dataStart_ - 4, SEEK_SET) != 0)
    throw HostError("cannot complete '" + name_ + "': " + std::strerror(errno));
  put(size, 4);
  // Brings out a failed write here, while it can still be reported with the file's name.
  if (std::fflush(file_) != 0) throw HostError("failed writing '" + name_ + "': " + std::strerror(errno));
}
