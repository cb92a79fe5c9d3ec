// The "disc" of the CD built-ins: a folder of ripped track files. A file is
// track n when the last run of digits in its name is n (1-99): track02.ogg,
// Track 2.flac, track_2.wav, 02.mp3. Numbers without a file (track 1 is
// usually the game's data) are no audio tracks. Lengths are the files'
// stated lengths in whole seconds.
#pragma once

#include <string>
#include <vector>

namespace zav::audio {

constexpr int kMaxTracks = 99;

struct Disc {
  int track_count = 0;  // the highest track number found
  int audio_count = 0;
  int length[kMaxTracks + 1] = {};  // seconds, by track number
  bool audio[kMaxTracks + 1] = {};
  std::string file[kMaxTracks + 1];  // host paths
};

// The track number a file name stands for, or 0 for a file that is no
// track (no digits, a number outside 1-99, an extension no decoder is asked for).
int track_number(const std::string& file_name);

// Reads the folder. Files that do not decode are no audio tracks; each
// adds its reason to `problems`.
Disc read_disc(const std::string& folder, std::vector<std::string>& problems);

// The folder holding the tracks: the disc's stand-in root when it has
// tracks, else a folder named CD (any case) in the game folder; "" for none.
std::string find_disc_folder(const std::string& cd_root, const std::string& game_dir);

}  // namespace zav::audio
