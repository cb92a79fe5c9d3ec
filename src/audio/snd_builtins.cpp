/*
 * Each snd_ built-in reads its arguments by index from the script's argument block and returns the
 * slot function's result unchanged. The only extra work is copying data out of or into script
 * memory. Loads read a zero-terminated path. Effect setters copy a fixed-size parameter block
 * chosen by the effect kind. snd_gettext writes the comment back into the script's buffer.
 */
#include "snd_builtins.h"

#include <string>

#include "effects.h"
#include "slots.h"
#include "vm/builtin.h"
#include "vm/script_memory.h"

namespace zav::bi {
namespace {

using namespace zav::audio;

// The longest path a script may pass; longer is no file name.
constexpr uint32_t kMaxPath = 4096;
// The script's snd_gettext buffer: at most 255 text bytes plus the terminator fit, so a 300-byte
// comment is cut to 255 bytes and 256 bytes are written.
constexpr uint32_t kTextBuffer = 256;

int32_t load(Addr args, bool stream) {
  std::string path;
  Addr a = arg_u32(args, 1);
  // A null address, or a string that cannot be read within kMaxPath bytes, leaves the path empty,
  // so slot_load never sees a partial path.
  if (a == 0 || !script_read_cstring(a, path, kMaxPath)) path.clear();
  return slot_load(arg_i32(args, 0), path, stream);
}

int32_t set_effect(Addr args, EffectKind kind) {
  Addr block = arg_u32(args, 1);
  // A zero block address clears the slot's effect of this kind instead of reading parameters.
  if (block == 0) return slot_set_effect(arg_i32(args, 0), kind, nullptr);
  // Sized for the largest block; only kEffectBlockBytes[kind] bytes of it are filled and passed
  // on.
  uint8_t bytes[kMaxEffectBlock];
  // An unreadable block returns 0 before the slot is touched.
  if (!script_read(block, bytes, kEffectBlockBytes[kind])) return 0;
  return slot_set_effect(arg_i32(args, 0), kind, bytes);
}

}  // namespace

int32_t snd_load(Addr args) { return load(args, false); }
int32_t snd_loads(Addr args) { return load(args, true); }
int32_t snd_free(Addr args) { return slot_free(arg_i32(args, 0)); }
int32_t snd_play(Addr args) { return slot_play(arg_i32(args, 0), arg_i32(args, 1)); }
int32_t snd_stop(Addr args) { return slot_stop(arg_i32(args, 0)); }
int32_t snd_pause(Addr args) { return slot_pause(arg_i32(args, 0)); }
int32_t snd_replay(Addr args) { return slot_replay(arg_i32(args, 0)); }
int32_t snd_setvol(Addr args) { return slot_set_volume(arg_i32(args, 0), arg_i32(args, 1)); }
int32_t snd_getvol(Addr args) { return slot_volume(arg_i32(args, 0)); }
int32_t snd_setpan(Addr args) { return slot_set_pan(arg_i32(args, 0), arg_i32(args, 1)); }
int32_t snd_getpan(Addr args) { return slot_pan(arg_i32(args, 0)); }
int32_t snd_isplay(Addr args) { return slot_playing(arg_i32(args, 0)); }
int32_t snd_setloop(Addr args) { return slot_set_loop(arg_i32(args, 0), arg_i32(args, 1)); }
int32_t snd_setpos(Addr args) { return slot_set_position(arg_i32(args, 0), arg_i32(args, 1)); }
int32_t snd_getpos(Addr args) { return slot_position(arg_i32(args, 0)); }
int32_t snd_getlen(Addr args) { return slot_length(arg_i32(args, 0)); }

int32_t snd_gettext(Addr args) {
  std::string text;
  // Returns 0 without writing the script's buffer when the slot holds no Ogg stream.
  if (!slot_comment(arg_i32(args, 0), text)) return 0;
  if (text.size() > kTextBuffer - 1) text.resize(kTextBuffer - 1);
  // Zero-terminated: the empty text when the stream has no comment.
  return script_write(arg_u32(args, 1), text.c_str(), static_cast<uint32_t>(text.size() + 1)) ? 1
                                                                                              : 0;
}

// Always succeeds; any range handling is left to set_margin.
int32_t snd_setmargin(Addr args) {
  set_margin(arg_i32(args, 0));
  return 1;
}

// Each effect setter takes the slot and a block address, or 0 to clear.
int32_t snd_setchorus(Addr args) { return set_effect(args, kChorus); }
int32_t snd_setcompressor(Addr args) { return set_effect(args, kCompressor); }
int32_t snd_setdistortion(Addr args) { return set_effect(args, kDistortion); }
int32_t snd_setecho(Addr args) { return set_effect(args, kEcho); }
int32_t snd_setflanger(Addr args) { return set_effect(args, kFlanger); }
int32_t snd_setgargle(Addr args) { return set_effect(args, kGargle); }
int32_t snd_setparameq(Addr args) { return set_effect(args, kParamEq); }
int32_t snd_setreverb(Addr args) { return set_effect(args, kReverb); }

}  // namespace zav::bi
