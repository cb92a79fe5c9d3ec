// The mixer against SDL_mixer (libsdl2-mixer) in the same run: 64 looping
// voices of wave files at 22050, 44100 and 48000 Hz, mono and stereo, mixed
// to 48 kHz stereo 16-bit for 60 seconds of audio as fast as possible.
// SDL_mixer converts its chunks at load as our static sounds are, and mixes
// them on 64 channels; its mixing callback is driven here directly (the
// device it opened is the dummy driver, kept paused). Ours runs once plain
// and once with two effects on half of the voices. Figures: CPU seconds per
// second of audio, best of three rounds, and the ratios.
//
// Usage: audio_bench [SECONDS_OF_AUDIO]   (default 60)
#include <SDL.h>
#include <SDL_mixer.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "audio/effects.h"
#include "audio/slots.h"

// SDL_mixer opens its device through this: the bench keeps the callback so
// it can mix without the device's pace.
static SDL_AudioCallback g_sdl_callback = nullptr;
static void* g_sdl_userdata = nullptr;
static SDL_AudioDeviceID g_sdl_device = 0;

extern "C" SDL_AudioDeviceID SDL_OpenAudioDevice(const char* device, int iscapture,
                                                 const SDL_AudioSpec* desired,
                                                 SDL_AudioSpec* obtained, int allowed_changes) {
  using Open = SDL_AudioDeviceID (*)(const char*, int, const SDL_AudioSpec*, SDL_AudioSpec*, int);
  static Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "SDL_OpenAudioDevice"));
  g_sdl_callback = desired->callback;
  g_sdl_userdata = desired->userdata;
  g_sdl_device = real(device, iscapture, desired, obtained, allowed_changes);
  return g_sdl_device;
}

namespace {

constexpr int kVoices = 64;
constexpr int kRate = 48000;
constexpr int kBlock = 1024;
constexpr int kRounds = 3;

double cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

std::vector<uint8_t> wave_file(int channels, int rate, int seconds, uint32_t seed) {
  std::mt19937 rng(seed);
  int frames = rate * seconds;
  std::vector<uint8_t> b;
  auto u16 = [&](uint32_t v) {
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
  };
  auto u32 = [&](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  auto id = [&](const char* s) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(s[i]));
  };
  uint32_t data = frames * channels * 2;
  id("RIFF");
  u32(36 + data);
  id("WAVE");
  id("fmt ");
  u32(16);
  u16(1);
  u16(channels);
  u32(rate);
  u32(rate * channels * 2);
  u16(channels * 2);
  u16(16);
  id("data");
  u32(data);
  double hz = 110 + rng() % 880;
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      u16(static_cast<uint16_t>(static_cast<int16_t>(3000 * std::sin(2 * M_PI * hz * i / rate) +
                                                     int(rng() % 1000) - 500)));
  return b;
}

// The 64 files: rates and channel counts in turn.
std::vector<std::vector<uint8_t>> make_files() {
  static const int kRates[] = {22050, 44100, 48000};
  std::vector<std::vector<uint8_t>> files;
  for (int v = 0; v < kVoices; ++v)
    files.push_back(wave_file(1 + v % 2, kRates[v % 3], 2, 1000 + v));
  return files;
}

std::vector<uint8_t> block(std::initializer_list<float> floats) {
  std::vector<uint8_t> b(floats.size() * 4);
  std::memcpy(b.data(), floats.begin(), b.size());
  return b;
}

// Two effects on each even voice, the eight kinds in turn.
void set_effects() {
  using namespace zav::audio;
  std::vector<uint8_t> blocks[kEffectKinds] = {block({50, 10, 25, 1.1f, 0, 16, 0}),
                                               block({0, 10, 200, -20, 3, 4}),
                                               block({-18, 15, 2400, 2400, 8000}),
                                               block({50, 50, 300, 250, 0}),
                                               block({50, 100, -50, 0.25f, 0, 2, 0}),
                                               block({}),
                                               block({1000, 12, 6}),
                                               block({0, -6, 1000, 0.5f})};
  // Integer fields: waveform and phase (chorus, flanger), pan delay (echo), gargle's two.
  for (int k : {kChorus, kFlanger}) {
    int32_t sine = 1, phase = 3;
    std::memcpy(&blocks[k][16], &sine, 4);
    std::memcpy(&blocks[k][24], &phase, 4);
  }
  int32_t zero = 0;
  std::memcpy(&blocks[kEcho][16], &zero, 4);
  uint32_t gargle[2] = {20, 0};
  blocks[kGargle].resize(8);
  std::memcpy(blocks[kGargle].data(), gargle, 8);
  int next = 0;
  for (int v = 0; v < kVoices; v += 2)
    for (int e = 0; e < 2; ++e, next = (next + 1) % kEffectKinds)
      slot_set_effect(v, next, blocks[next].data());
}

double run_ours(double seconds, bool effects) {
  using namespace zav::audio;
  for (int v = 0; v < kVoices; ++v) slot_load(v, "v" + std::to_string(v) + ".wav", false);
  if (effects) set_effects();
  for (int v = 0; v < kVoices; ++v) slot_play(v, 1);
  std::vector<float> mix(kBlock * 2);
  std::vector<int16_t> out(kBlock * 2);
  const long blocks = std::lround(seconds * kRate / kBlock);
  double start = cpu_seconds();
  for (long b = 0; b < blocks; ++b) {
    sound_pull(nullptr, mix.data(), kBlock);
    for (int i = 0; i < 2 * kBlock; ++i)
      out[i] = static_cast<int16_t>(std::lrint(std::fmax(-32768.0f, std::fmin(32767.0f, mix[i]))));
  }
  double cpu = cpu_seconds() - start;
  slot_free(-1);
  return cpu / seconds;
}

double run_sdl_mixer(const std::vector<std::vector<uint8_t>>& files, double seconds) {
  std::vector<Mix_Chunk*> chunks;
  for (const auto& f : files)
    chunks.push_back(Mix_LoadWAV_RW(SDL_RWFromConstMem(f.data(), int(f.size())), 1));
  for (int v = 0; v < kVoices; ++v) Mix_PlayChannel(v, chunks[v], -1);
  std::vector<uint8_t> out(kBlock * 4);
  const long blocks = std::lround(seconds * kRate / kBlock);
  double start = cpu_seconds();
  for (long b = 0; b < blocks; ++b) g_sdl_callback(g_sdl_userdata, out.data(), int(out.size()));
  double cpu = cpu_seconds() - start;
  Mix_HaltChannel(-1);
  for (Mix_Chunk* c : chunks) Mix_FreeChunk(c);
  return cpu / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 60;
  if (seconds <= 0) seconds = 60;
  std::vector<std::vector<uint8_t>> files = make_files();

  // Ours loads through the file layer, from a folder of its own.
  char tmpl[] = "/tmp/zav-audio-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  std::filesystem::path dir = tmpl;
  for (int v = 0; v < kVoices; ++v)
    std::ofstream(dir / ("v" + std::to_string(v) + ".wav"), std::ios::binary)
        .write(reinterpret_cast<const char*>(files[v].data()), std::streamsize(files[v].size()));
  std::filesystem::current_path(dir);
  zav::audio::sound_init(kRate);

  setenv("SDL_AUDIODRIVER", "dummy", 1);
  if (SDL_Init(SDL_INIT_AUDIO) != 0 ||
      Mix_OpenAudioDevice(kRate, AUDIO_S16SYS, 2, kBlock, nullptr, 0) != 0 || !g_sdl_callback) {
    std::fprintf(stderr, "audio_bench: SDL_mixer did not open: %s\n", SDL_GetError());
    return 1;
  }
  SDL_PauseAudioDevice(g_sdl_device, 1);
  Mix_AllocateChannels(kVoices);
  SDL_version sv;
  SDL_GetVersion(&sv);
  const SDL_version* mv = Mix_Linked_Version();

  double ours = 1e9, ours_fx = 1e9, peer = 1e9;
  for (int r = 0; r < kRounds; ++r) {
    ours = std::min(ours, run_ours(seconds, false));
    peer = std::min(peer, run_sdl_mixer(files, seconds));
    ours_fx = std::min(ours_fx, run_ours(seconds, true));
  }
  std::printf(
      "64 voices (22050/44100/48000 Hz, mono and stereo) to 48 kHz stereo 16-bit, %.0f s of "
      "audio\n",
      seconds);
  std::printf("  CPU seconds per second of audio, best of %d\n", kRounds);
  std::printf("  zav mixer, no effects           %.5f\n", ours);
  std::printf("  SDL_mixer %d.%d.%d (SDL %d.%d.%d)      %.5f\n", mv->major, mv->minor, mv->patch,
              sv.major, sv.minor, sv.patch, peer);
  std::printf("  zav mixer, 32 voices x 2 effects %.5f  (%.2f%% of one core in real time)\n",
              ours_fx, ours_fx * 100);
  std::printf("  speed against SDL_mixer, no effects: %.2fx (target 1.5x)\n", peer / ours);
  std::printf("  with effects under 3%% of a core: %s\n", ours_fx < 0.03 ? "yes" : "no");

  Mix_CloseAudio();
  SDL_Quit();
  zav::audio::sound_shutdown();
  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
  return 0;
}
