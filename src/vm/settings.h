// Runtime switches that scripts and the host both see. The host fills them
// from the configuration at start-up; `setsystem` changes some in place.
#pragma once

#include <atomic>
#include <cstdint>

namespace zav {

struct RuntimeSettings {
  std::atomic<int32_t> debug_mode{0};     // DebugMode: argument-count checks, debug window
  std::atomic<int32_t> global_focus{0};   // GlobalFocus: keep running while inactive
  std::atomic<int32_t> global_sound{0};   // GlobalSound
  std::atomic<int32_t> confirmation{0};   // Confirmation: ask before closing
  std::atomic<uint32_t> program_size{0};  // ProgramSize in bytes; 0 = measure
  std::atomic<uint32_t> stack_size{64 * 1024};
  // --sandbox: no native libraries, programs, documents or wallpaper; the
  // network on loopback; file writes inside the game and save folders.
  std::atomic<int32_t> sandbox{0};
};

inline RuntimeSettings g_settings;

// The host's flag that the program is not paused (cleared while the window is
// inactive and GlobalFocus is 0); script threads sleep 1 ms between slices then.
inline std::atomic<int32_t> g_running_flag{1};

}  // namespace zav
