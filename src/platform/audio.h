// The audio device: something that pulls stereo frames from the mixer at a
// fixed rate on a thread of its own. The SDL2 device plays them; the clock
// device (no sound card, headless, tests) only pulls them, at the pace a
// listener would hear them, so the same mixer code runs everywhere.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zav::platform {

// Fills `frames` interleaved stereo float frames (full scale 32768) at the
// device's rate. Runs on the device's thread: it must neither block nor
// allocate.
using AudioPull = void (*)(void* user, float* out, int frames);

class AudioDevice {
 public:
  // Stops pulling and closes; no pull runs once it has returned.
  virtual ~AudioDevice() = default;
  virtual int rate() const = 0;
  // A device opens paused.
  virtual void pause(bool paused) = 0;
  // What plays the sound, for the debug log ("" when nothing worth saying).
  virtual std::string describe() const { return {}; }
};

// The default output device, stereo. `rate` 0 takes the device's preferred
// rate; another value is kept (SDL converts to the hardware). Samples go out
// as float or 16-bit, as the device takes them. nullptr with a message in
// `error` when no device opens.
std::unique_ptr<AudioDevice> open_sdl_audio(int rate, AudioPull pull, void* user,
                                            std::string& error);

// No output: a thread pulls 10 ms blocks at real-time pace.
std::unique_ptr<AudioDevice> open_clock_audio(int rate, AudioPull pull, void* user);

// No output and no thread of its own: whoever moves the time on (the fixed
// clock) has it pull every frame due by then, on the caller's thread, so the
// frames follow the program's time and not the machine's speed.
class SteppedAudio : public AudioDevice {
 public:
  // Pulls the frames of the time from the (re)start up to `us` that are not
  // pulled yet (none while paused). Callers may race: pulls never overlap.
  virtual void advance_to(uint64_t us) = 0;
};
std::unique_ptr<SteppedAudio> open_stepped_audio(int rate, AudioPull pull, void* user);

}  // namespace zav::platform
