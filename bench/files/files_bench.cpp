// Throughput of our compressed-file format against `compress` of the
// ncompress package (LZW too, up to 16 bits) on the same 20 MB in the same
// run: text, an uncompressed 24-bit image and random bytes, as game data is.
// Both sides read the input file and write their output file; each figure is
// the best of three runs, in MB/s of uncompressed data.
//
// Usage: files_bench [WORK_FOLDER]   (default: a new folder under /tmp)
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "files/lzw.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 3;

std::string make_input() {
  std::mt19937 rng(20240607);
  std::string out;
  // 8 MB of text: words from a small vocabulary, lines of varying length.
  static const char* words[] = {"the",   "player", "enters", "a",      "dark",  "room",
                                "with",  "three",  "doors",  "sprite", "score", "level",
                                "sound", "plays",  "when",   "enemy",  "hits",  "wall",
                                "0",     "1",      "42",     "255",    "x",     "y"};
  while (out.size() < 8u << 20) {
    int n = 3 + rng() % 12;
    for (int i = 0; i < n; ++i) {
      out += words[rng() % std::size(words)];
      out += i + 1 < n ? ' ' : '\n';
    }
  }
  out.resize(8u << 20);
  // 8 MB image, 24-bit: gradients, flat shapes and a little noise.
  const int w = 1024, h = (8 << 20) / (w * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      bool shape = ((x / 96 + y / 80) % 3) == 0;
      int noise = static_cast<int>(rng() % 4);
      out += static_cast<char>(shape ? 40 : (x * 255 / w + noise) & 0xFF);
      out += static_cast<char>(shape ? 200 : (y * 255 / h + noise) & 0xFF);
      out += static_cast<char>(shape ? 90 : ((x ^ y) & 0x3F) + 64);
    }
  // 4 MB of random bytes: already-compressed sounds and pictures.
  for (size_t i = 0; i < (4u << 20); ++i) out += static_cast<char>(rng());
  return out;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::string s(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(s.data(), static_cast<std::streamsize>(s.size()));
  return s;
}
void write_file(const std::string& path, const char* data, size_t len) {
  std::ofstream(path, std::ios::binary).write(data, static_cast<std::streamsize>(len));
}

template <typename Fn>
double best_seconds(Fn&& fn) {
  double best = 1e30;
  for (int i = 0; i < kRuns; ++i) {
    auto t0 = Clock::now();
    if (!fn()) return -1;
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

bool run(const std::string& cmd) {
  int status = std::system(cmd.c_str());
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  if (argc > 1) {
    dir = argv[1];
  } else {
    char tmpl[] = "/tmp/zav-files-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    dir = tmpl;
  }
  const std::string in = dir + "/mixed.dat", zout = dir + "/mixed.zav", zback = dir + "/back.zav",
                    nout = dir + "/mixed.dat.Z", nback = dir + "/back.Z";
  const std::string input = make_input();
  write_file(in, input.data(), input.size());
  const double mb = input.size() / 1e6;
  std::printf("input: %.1f MB (8 MiB text, 8 MiB 24-bit image, 4 MiB random), best of %d\n\n", mb,
              kRuns);

  size_t zsize = 0;
  double zc = best_seconds([&] {
    std::string data = read_file(in);
    std::string packed =
        zav::files::compress_to_memory(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    write_file(zout, packed.data(), packed.size());
    zsize = packed.size();
    return !packed.empty();
  });
  double ze = best_seconds([&] {
    std::string packed = read_file(zout);
    uint32_t length;
    zav::files::Expanded out;
    if (zav::files::expand_from_memory(reinterpret_cast<const uint8_t*>(packed.data()),
                                       packed.size(), length, out) != zav::files::ExpandStatus::kOk)
      return false;
    write_file(zback, reinterpret_cast<char*>(out.data), out.produced);
    zav::files::free_expanded(out.data, out.produced);
    return out.produced == input.size();
  });
  bool zok = read_file(zback) == input;

  bool have_ncompress = run("command -v compress >/dev/null 2>&1");
  double nc = -1, ne = -1;
  size_t nsize = 0;
  bool nok = false;
  if (have_ncompress) {
    nc = best_seconds([&] { return run("compress -c '" + in + "' > '" + nout + "'"); });
    ne = best_seconds([&] { return run("compress -d -c '" + nout + "' > '" + nback + "'"); });
    nsize = read_file(nout).size();
    nok = read_file(nback) == input;
  }

  std::printf("%-22s %12s %7s %14s %12s\n", "", "compressed", "ratio", "compress MB/s",
              "expand MB/s");
  std::printf("%-22s %12zu %7.3f %14.1f %12.1f%s\n", "zav (LZW, 15 bits)", zsize,
              double(zsize) / input.size(), mb / zc, mb / ze, zok ? "" : "  ROUND TRIP FAILED");
  if (have_ncompress) {
    std::printf("%-22s %12zu %7.3f %14.1f %12.1f%s\n", "ncompress (LZW, 16)", nsize,
                double(nsize) / input.size(), mb / nc, mb / ne, nok ? "" : "  ROUND TRIP FAILED");
    std::printf("\nzav / ncompress: compress %.2fx, expand %.2fx, size %.3f\n", nc / zc, ne / ze,
                double(zsize) / nsize);
  } else {
    std::printf("\n`compress` (Debian package ncompress) is not installed: no comparison.\n");
  }
  if (argc <= 1) run("rm -rf '" + dir + "'");
  return zok && (!have_ncompress || nok) ? 0 : 1;
}
