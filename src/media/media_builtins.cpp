/*
 * Passes each media_ built-in's arguments from script memory on to media.h and returns its result.
 * The path and the rectangle are read through script addresses; a failed read returns 0 and media
 * is never called.
 */
#include "media_builtins.h"

#include <string>

#include "media.h"
#include "vm/builtin.h"
#include "vm/script_memory.h"

namespace zav::bi {
namespace {

constexpr uint32_t kMaxPath = 4096;

}  // namespace

using namespace zav::media;

int32_t media_open(Addr args) {
  std::string path;
  Addr a = arg_u32(args, 0);
  // A null address opens an empty path. A string that script_read_cstring rejects, within
  // kMaxPath, returns 0 without opening.
  if (a != 0 && !script_read_cstring(a, path, kMaxPath)) return 0;
  return media_open_file(path);
}

int32_t media_close(Addr) { return media_close_file(); }
int32_t media_play(Addr) { return media_play_file(); }
int32_t media_stop(Addr) { return media_stop_file(); }
int32_t media_pause(Addr) { return media_pause_file(); }
int32_t media_replay(Addr) { return media_replay_file(); }
int32_t media_isplay(Addr) { return media_playing(); }
int32_t media_repeat(Addr args) { return media_set_repeat(arg_i32(args, 0)); }

int32_t media_size(Addr args) {
  Addr a = arg_u32(args, 0);
  if (a == 0) return media_set_rect(nullptr);
  int32_t r[4];
  // The four int32 values are left, top, right and bottom. If they cannot be read, 0 is returned
  // and the stored rectangle stays as it was.
  if (!script_read(a, r, sizeof r)) return 0;
  gfx::Rect rect{r[0], r[1], r[2], r[3]};
  return media_set_rect(&rect);
}

int32_t media_setvol(Addr args) { return media_set_volume(arg_i32(args, 0)); }

}  // namespace zav::bi
