/*
 * Indexes a folder of numbered audio files as CD tracks. track_number takes the number from a file
 * name. read_disc probes each numbered file with the FFmpeg decoder, filling a Disc with its path,
 * whole-second length and counts. find_disc_folder returns the given root if it holds a track
 * file, else a subfolder named cd, in any case, of the game directory.
 */
#include "cd_tracks.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "av_decoder.h"

namespace zav::audio {
namespace {

namespace fs = std::filesystem;

// ASCII only, independent of locale.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// With the error_code overloads an unreadable folder iterates as empty, giving false instead of
// throwing.
bool has_track_files(const std::string& folder) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.is_regular_file(ec) && track_number(e.path().filename().string()) > 0) return true;
  return false;
}

}  // namespace

int track_number(const std::string& file_name) {
  fs::path p(file_name);
  static const char* const kExtensions[] = {".ogg", ".oga",  ".flac", ".wav",
                                            ".mp3", ".opus", ".m4a"};
  std::string ext = lower(p.extension().string());
  if (std::find(std::begin(kExtensions), std::end(kExtensions), ext) == std::end(kExtensions))
    return 0;
  std::string stem = p.stem().string();
  // The number is the last run of digits in the stem: "Track07" gives 7, while "Track123" has
  // three significant digits and gives 0.
  size_t end = stem.find_last_of("0123456789");
  if (end == std::string::npos) return 0;
  size_t begin = end;
  while (begin > 0 && stem[begin - 1] >= '0' && stem[begin - 1] <= '9') --begin;
  // Leading zeros aside, more than two digits is no track number.
  while (begin < end && stem[begin] == '0') ++begin;
  if (end - begin >= 2) return 0;
  int n = std::stoi(stem.substr(begin, end - begin + 1));
  return n >= 1 && n <= kMaxTracks ? n : 0;
}

Disc read_disc(const std::string& folder, std::vector<std::string>& problems) {
  Disc d;
  if (folder.empty()) return d;
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.is_regular_file(ec)) files.push_back(e.path());
  // Sorted, so of two files with one number the same one always wins.
  std::sort(files.begin(), files.end());
  for (const fs::path& p : files) {
    int n = track_number(p.filename().string());
    // A file without a number, or whose number is already taken by an earlier path, is skipped.
    if (n == 0 || !d.file[n].empty()) continue;
    std::string error;
    double seconds = probe_audio_seconds(p.string(), error);
    if (seconds < 0) {
      problems.push_back(p.filename().string() + ": " + error);
      continue;
    }
    d.file[n] = p.string();
    d.audio[n] = true;
    // track_count is the highest number found, so lower numbers can stay unset with audio false.
    d.length[n] = static_cast<int>(std::floor(seconds));
    d.track_count = std::max(d.track_count, n);
    ++d.audio_count;
  }
  return d;
}

std::string find_disc_folder(const std::string& cd_root, const std::string& game_dir) {
  if (!cd_root.empty() && has_track_files(cd_root)) return cd_root;
  std::error_code ec;
  // An empty game directory means the current one.
  fs::path game = game_dir.empty() ? fs::current_path(ec) : fs::path(game_dir);
  for (const auto& e : fs::directory_iterator(game, ec))
    if (e.is_directory(ec) && lower(e.path().filename().string()) == "cd") return e.path().string();
  return "";
}

}  // namespace zav::audio
