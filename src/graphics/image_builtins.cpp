// gload and gsave: files come through the file layer (archives, compressed
// files, the save folder); the decoders are image_bmp.cpp's, image_jpeg.cpp's
// and image_png.cpp's.
#include "image_builtins.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/report.h"
#include "files/atomic_file.h"
#include "files/exp_file.h"
#include "files/save_folder.h"
#include "graphics_msg.h"
#include "image_files.h"
#include "rect_arg.h"
#include "vm/builtin.h"

namespace zav::bi {

using namespace zav::gfx;

namespace {

// The file's bytes; false when it does not open (the file layer reports
// that), is too large or a read fails.
bool read_image_file(const std::string& name, std::vector<uint8_t>& out) {
  files::ExpFile* f = files::OpenExpFile(name);
  if (!f) return false;
  int64_t size = files::exp_size(f);
  bool ok = size >= 0 && size <= kMaxImageFile;
  if (ok) {
    out.resize(size_t(size));
    ok = files::exp_read(f, out.data(), uint32_t(size)) == size;
  }
  files::exp_close(f);
  return ok;
}

// The slot gload fills: `target` below 1024, else the highest free slot,
// stored through the pointer (-1 when none is free); -1 for a bad pointer.
int32_t target_slot(uint32_t target) {
  if (target < kPlaneSlots) return int32_t(target);
  int32_t found = -1;
  for (int32_t s = kPlaneSlots - 1; s >= 0 && found < 0; --s)
    if (!g_planes[s].plane) found = s;
  if (!script_write(target, &found, 4)) return -1;
  return found;
}

}  // namespace

int32_t gload(Addr args) {
  uint32_t target = arg_u32(args, 0);
  Addr name_addr = arg_u32(args, 1);
  std::string name;
  if (name_addr == 0 || !script_read_cstring(name_addr, name, 4096)) return 0;
  int32_t slot = target_slot(target);
  if (slot < 0) return 0;
  // The old plane goes first, so a failed load leaves the slot empty.
  set_slot_plane(uint32_t(slot), nullptr);
  std::vector<uint8_t> bytes;
  Plane* p =
      read_image_file(name, bytes) ? decode_image(name, bytes.data(), bytes.size()) : nullptr;
  if (!p) {
    report(1, graphics_msg::kLoadPlaneFailed, name.c_str());
    if (target >= kPlaneSlots) {
      int32_t none = -1;
      script_write(target, &none, 4);
    }
    return 0;
  }
  std::strncpy(p->name, name.c_str(), sizeof p->name - 1);
  set_slot_plane(uint32_t(slot), p);
  return 1;
}

int32_t gsave(Addr args) {
  Addr name_addr = arg_u32(args, 0);
  const Plane* p = plane_at(arg_u32(args, 1));
  std::string name;
  Rect r;
  const Rect* rp;
  if (!p || name_addr == 0 || !script_read_cstring(name_addr, name, 4096) ||
      !read_optional_rect(arg_u32(args, 2), r, rp))
    return 0;
  Rect whole{0, 0, p->width, p->height};
  Rect area = rp ? intersect(r, whole) : whole;
  if (rect_empty(area)) return 0;
  std::vector<uint8_t> bytes;
  encode_bmp(*p, area, bytes);
  // Replaced only once the new file is complete: a failed save keeps the old one.
  files::AtomicFile f;
  if (!files::atomic_create(f, files::write_path(name))) {
    report(2, graphics_msg::kSavePlaneCreate, name.c_str());
    return 0;
  }
  if (!files::write_all(f.fd, bytes.data(), bytes.size()) || !files::atomic_commit(f)) {
    files::atomic_abort(f);
    report(2, graphics_msg::kSavePlaneWrite, name.c_str());
    return 0;
  }
  return 1;
}

}  // namespace zav::bi
