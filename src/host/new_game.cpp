// zav --new (new_game.h): the template's texts are built into the executable
// (template/, and the header of include/zav), the beep is made here.
#include "new_game.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "base/text.h"

namespace zav::host {

// The embedded files (generated from template/ and include/zav/zav.h).
extern const char kTemplateMain[];
extern const char kTemplateReadme[];
extern const char kZavHeader[];

namespace {
namespace fs = std::filesystem;

// A short beep: 880 Hz for 0.15 s, fading out, as a 22050 Hz 16-bit mono
// wave file.
std::string beep_wave() {
  constexpr int kRate = 22050, kFrames = kRate * 15 / 100;
  std::string samples;
  for (int i = 0; i < kFrames; ++i) {
    double fade = 1.0 - double(i) / kFrames;
    auto s = static_cast<int16_t>(12000 * fade * std::sin(2 * M_PI * 880 * i / kRate));
    samples += char(s & 0xFF);
    samples += char((s >> 8) & 0xFF);
  }
  auto le = [](uint32_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += char((v >> (8 * i)) & 0xFF);
    return out;
  };
  const auto size = static_cast<uint32_t>(samples.size());
  return "RIFF" + le(36 + size, 4) + "WAVE" + "fmt " + le(16, 4) + le(1, 2) + le(1, 2) +
         le(kRate, 4) + le(kRate * 2, 4) + le(2, 2) + le(16, 2) + "data" + le(size, 4) + samples;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

bool write_new_game(const std::string& dir, std::string& error) {
  std::error_code ec;
  fs::path folder = fs::absolute(dir, ec).lexically_normal();
  if (!folder.has_filename()) folder = folder.parent_path();
  if (fs::exists(folder, ec) && !fs::is_directory(folder, ec)) {
    error = dir + " is a file; zav --new makes a game in a new or empty folder";
    return false;
  }
  if (fs::is_directory(folder, ec) && !fs::is_empty(folder, ec)) {
    error = dir + " is not empty; zav --new makes a game in a new or empty folder";
    return false;
  }
  if (!fs::create_directories(folder, ec) && ec) {
    error = "cannot make the folder " + dir + ": " + ec.message();
    return false;
  }
  const std::string name = folder.filename().string();
  const std::string config = "[General]\r\nTitle=" + utf8_to_cp932(name) +
                             "\r\nWidth=640\r\nHeight=480\r\nExecute=main.c\r\nSound=1\r\n"
                             "Error=2\r\nDebugMode=1\r\nConfirmation=0\r\n";
  const std::pair<std::string, std::string> files[] = {
      {name + ".cfg", config},
      {"main.c", kTemplateMain},
      {"zav.h", kZavHeader},
      {"beep.wav", beep_wave()},
      {"README.md", replace_all(kTemplateReadme, "@NAME@", name)},
      // What a file manager opens with zav (a folder it cannot tell from others).
      {name + ".zav", "# Opens the game in this folder with zav.\n"},
  };
  for (const auto& [file, text] : files) {
    std::ofstream out(folder / file, std::ios::binary);
    out << text;
    if (!out.flush()) {
      error = "cannot write " + (folder / file).string();
      return false;
    }
  }
  return true;
}

}  // namespace zav::host
