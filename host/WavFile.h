// WAV files read and written without a library, for the build that has no
// libsndfile: 16, 24 and 32-bit integer and 32 and 64-bit float samples, plain or
// WAVE_FORMAT_EXTENSIBLE, RIFF or RF64. Samples are interleaved doubles with full
// scale 1.0, converted as libsndfile converts them, so both builds read and
// write the same bits.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

enum class WavEncoding { pcm16, pcm24, pcm32, float32, float64 };

// Bytes per sample of `encoding`.
int wavBytes(WavEncoding encoding);

// Reads a WAV file from `file` (not closed here) in order, never seeking, so a
// pipe reads too. Throws HostError naming `name`.
class WavReader {
 public:
  WavReader(std::FILE *file, std::string const &name);

  int channels() const { return channels_; }
  int rate() const { return rate_; }
  WavEncoding encoding() const { return encoding_; }
  // The frames the header gives (-1: a stream's unknown length).
  long long frames() const { return frames_; }
  // Up to `frames` frames into `samples`; 0 at the end.
  long long read(double *samples, long long frames);

 private:
  std::FILE *file_;
  std::string name_;
  int channels_ = 0, rate_ = 0;
  WavEncoding encoding_ = WavEncoding::pcm16;
  long long frames_ = -1, left_ = -1;  // frames still to read (-1: up to the end of the file)
};

// Writes a WAV file to a seekable `file` (not closed here), integers clipped at
// full scale, its format WAVE_FORMAT_EXTENSIBLE or plain. A file whose RIFF size
// passes `riffLimit` (what a RIFF header can count) ends as RF64. Throws
// HostError naming `name`.
class WavWriter {
 public:
  WavWriter(std::FILE *file, std::string const &name, WavEncoding encoding, int channels, int rate, bool extensible,
            unsigned long long riffLimit = 0xFFFFFFFF);

  void write(double const *samples, long long frames);
  // Completes the header.
  void finish();

 private:
  void put(void const *bytes, std::size_t size);

  std::FILE *file_;
  std::string name_;
  WavEncoding encoding_;
  int channels_;
  unsigned long long riffLimit_;
  long long dataBytes_ = 0;
  long dataStart_ = 0;
  unsigned char buffer_[4096];
};
