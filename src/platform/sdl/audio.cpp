// The SDL2 audio device.
#include "platform/audio.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <vector>

namespace zav::platform {
namespace {

// Used when the caller asks for no rate and SDL reports no usable default rate.
constexpr int kFallbackRate = 48000;
// SDL may grant another buffer size, which spec_.samples then holds.
constexpr int kFrames = 1024;  // about 21 ms at 48 kHz

// ALSA writes its probing errors to stderr (eight lines on a machine without
// a card); SDL loads the library itself, so its error handler is set here
// through the same library, loaded for good, before SDL probes.
void quiet(const char*, int, const char*, int, const char*, ...) {}

// The static initialiser runs this once per process; when the library or the symbol is missing,
// ALSA keeps its default handler and the result is simply ignored.
void silence_alsa() {
  static const bool done = [] {
    void* lib = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!lib) return false;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    auto set = reinterpret_cast<int (*)(Handler)>(::dlsym(lib, "snd_lib_error_set_handler"));
    return set && set(quiet) == 0;
  }();
  (void)done;
}

class SdlDevice final : public AudioDevice {
 public:
  // Each device balances its own SDL_InitSubSystem, since SDL counts subsystem initialisations;
  // id_ stays 0 when opening failed.
  ~SdlDevice() override {
    if (id_) {
      // Paused first: closing waits for a callback in progress to end.
      SDL_PauseAudioDevice(id_, 1);
      SDL_CloseAudioDevice(id_);
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  int rate() const override { return spec_.freq; }
  // SDL opens devices paused, so no callback runs until pause(false).
  void pause(bool paused) override { SDL_PauseAudioDevice(id_, paused ? 1 : 0); }

  std::string describe() const override {
    const char* driver = SDL_GetCurrentAudioDriver();
    return std::string("SDL audio driver ") + (driver ? driver : "?") + ", " +
           std::to_string(spec_.freq) + " Hz, " +
           (spec_.format == AUDIO_F32SYS ? "float" : "16-bit");
  }

  // pull_ and user_ are stored before the device opens because the callback reads them.
  bool open(int rate, AudioPull pull, void* user, std::string& error) {
    pull_ = pull;
    user_ = user;
    silence_alsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      error = SDL_GetError();
      return false;
    }
    SDL_AudioSpec want{};
    int allowed = SDL_AUDIO_ALLOW_FORMAT_CHANGE;
    // A rate of 0 means no preference: the default device's own rate is asked for and SDL may
    // change it; any other rate is kept and SDL converts to it.
    if (rate == 0) {
      SDL_AudioSpec preferred{};
      char* name = nullptr;
      rate = SDL_GetDefaultAudioInfo(&name, &preferred, 0) == 0 && preferred.freq > 0
                 ? preferred.freq
                 : kFallbackRate;
      SDL_free(name);
      allowed |= SDL_AUDIO_ALLOW_FREQUENCY_CHANGE;
    }
    want.freq = rate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = kFrames;
    want.callback = callback;
    want.userdata = this;
    // With format changes allowed SDL may grant any format, but fill handles only float and
    // 16-bit.
    id_ = SDL_OpenAudioDevice(nullptr, 0, &want, &spec_, allowed);
    if (id_ && spec_.format != AUDIO_F32SYS && spec_.format != AUDIO_S16SYS) {
      // Neither float nor 16-bit: SDL converts from float.
      SDL_CloseAudioDevice(id_);
      id_ =
          SDL_OpenAudioDevice(nullptr, 0, &want, &spec_, allowed & ~SDL_AUDIO_ALLOW_FORMAT_CHANGE);
    }
    // This covers both the first open and the retry failing.
    if (!id_) {
      error = SDL_GetError();
      return false;
    }
    // The 16-bit path mixes in float first: one stereo buffer of the granted size; the float path
    // needs none.
    if (spec_.format == AUDIO_S16SYS) mix_.resize(size_t(spec_.samples) * 2);
    return true;
  }

 private:
  // Runs on SDL's audio thread, with the device as userdata.
  static void callback(void* self, Uint8* stream, int len) {
    static_cast<SdlDevice*>(self)->fill(stream, len);
  }

  void fill(Uint8* stream, int len) {
    if (spec_.format == AUDIO_F32SYS) {
      // A float stereo frame is 8 bytes, so 8192 bytes are 1024 frames.
      pull_(user_, reinterpret_cast<float*>(stream), len / 8);
      return;
    }
    // 16-bit: mix in float, then saturate.
    int16_t* out = reinterpret_cast<int16_t*>(stream);
    // A 16-bit stereo frame is 4 bytes; longer requests are pulled in chunks of `room` frames, and
    // each sample is clamped to the int16 range and then truncated toward zero.
    int frames = len / 4;
    const int room = static_cast<int>(mix_.size() / 2);
    for (int done = 0; done < frames;) {
      int n = std::min(room, frames - done);
      pull_(user_, mix_.data(), n);
      for (int i = 0; i < 2 * n; ++i)
        out[2 * done + i] = static_cast<int16_t>(std::clamp(mix_[i], -32768.0f, 32767.0f));
      done += n;
    }
  }

  SDL_AudioDeviceID id_ = 0;
  SDL_AudioSpec spec_{};
  AudioPull pull_ = nullptr;
  void* user_ = nullptr;
  std::vector<float> mix_;
};

}  // namespace

// Returns null with `error` set on failure; the device destroyed then still quits the audio
// subsystem.
std::unique_ptr<AudioDevice> open_sdl_audio(int rate, AudioPull pull, void* user,
                                            std::string& error) {
  auto d = std::make_unique<SdlDevice>();
  if (!d->open(rate, pull, user, error)) return nullptr;
  return d;
}

}  // namespace zav::platform
