/*
 * Adapts the midi_ built-ins to the song functions of the audio layer, reading arguments from
 * script memory and passing each result straight back.
 */
#include "midi_builtins.h"

#include <string>

#include "midi.h"
#include "vm/builtin.h"
#include "vm/script_memory.h"

namespace zav::bi {
namespace {

constexpr uint32_t kMaxPath = 4096;

}  // namespace

using namespace zav::audio;

int32_t midi_load(Addr args) {
  std::string path;
  Addr a = arg_u32(args, 0);
  // A null address, or a string that cannot be read within kMaxPath bytes, fails with 0 before any
  // song is touched.
  if (a == 0 || !script_read_cstring(a, path, kMaxPath)) return 0;
  return midi_load_song(path);
}

int32_t midi_free(Addr) { return midi_free_song(); }
int32_t midi_play(Addr) { return midi_play_song(); }
int32_t midi_stop(Addr) { return midi_stop_song(); }
int32_t midi_pause(Addr) { return midi_pause_song(); }
int32_t midi_replay(Addr) { return midi_replay_song(); }
int32_t midi_setvol(Addr args) { return midi_set_volume(arg_i32(args, 0)); }
int32_t midi_getvol(Addr) { return midi_volume(); }
int32_t midi_isplay(Addr) { return midi_playing(); }
int32_t midi_getpos(Addr) { return midi_position(); }
int32_t midi_repeat(Addr args) { return midi_set_repeat(arg_i32(args, 0)); }

}  // namespace zav::bi
