// Renders every showcase over the built-in test signal at two sample rates and
// writes all outputs, one after another, as raw little-endian floats. The native
// and the Windows build of this program must write identical files.
#include <cstdio>
#include <exception>

#include "Showcase.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: render-showcases OUTPUT\n");
    return 2;
  }
  try {
    std::FILE *out = std::fopen(argv[1], "wb");
    if (!out) throw HostError(std::string("cannot write ") + argv[1]);
    for (int rate : {44100, 22050}) {
      StereoSignal const input = testSignal(rate, 2.0);
      for (Showcase const &row : showcases()) {
        StereoSignal const result = renderShowcase(row, input, rate);
        std::fwrite(result.samples.data(), sizeof(float), result.samples.size(), out);
        std::printf("%s %s %d Hz: %d frames\n", row.deliverable.c_str(), row.label.c_str(), rate, result.frames());
      }
    }
    if (std::fclose(out) != 0) throw HostError("write failed");
  } catch (std::exception const &e) {
    std::fprintf(stderr, "render-showcases: %s\n", e.what());
    return 1;
  }
  return 0;
}
