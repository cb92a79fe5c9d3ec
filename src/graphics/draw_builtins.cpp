// gfill, gline, gpoly, gcopy, gblit, dload, dcopy: script arguments are
// checked and copied here, the drawing is draw.cpp's, shapes.cpp's and
// diff_image.cpp's.
#include "draw_builtins.h"

#include <string>
#include <vector>

#include "draw.h"
#include "files/fast_file.h"
#include "vm/builtin.h"
#include "vm/script_memory.h"

namespace zav::bi {

using namespace zav::gfx;

namespace {

constexpr int32_t kMaxPolygonPoints = 65536;
constexpr uint32_t kMaxDiffFile = 256u << 20;

// Reads an optional rectangle: false for a pointer that is not script memory.
bool read_rect(Addr a, Rect& r, const Rect*& out) {
  out = nullptr;
  if (a == 0) return true;
  if (!script_read(a, &r, sizeof r)) return false;
  out = &r;
  return true;
}

int32_t diff_result(int32_t drawn, Addr rect_out, const Rect& r, bool have_rect) {
  if (rect_out && have_rect && !script_write(rect_out, &r, sizeof r)) return 0;
  return drawn;
}

}  // namespace

int32_t gfill(Addr args) {
  Rect r;
  const Rect* rp;
  if (!read_rect(arg_u32(args, 1), r, rp)) return 0;
  return fill_rect(arg_u32(args, 0), rp, arg_u32(args, 2));
}

int32_t gline(Addr args) {
  return draw_line(arg_u32(args, 0), arg_i32(args, 1), arg_i32(args, 2), arg_i32(args, 3),
                   arg_i32(args, 4), arg_u32(args, 5));
}

int32_t gpoly(Addr args) {
  Addr pts = arg_u32(args, 1);
  int32_t count = arg_i32(args, 2);
  if (!plane_at(arg_u32(args, 0)) || pts == 0 || count < 3 || count > kMaxPolygonPoints) return 0;
  std::vector<int32_t> xy(2 * static_cast<size_t>(count));
  if (!script_read(pts, xy.data(), 8 * static_cast<uint32_t>(count))) return 0;
  return fill_polygon(arg_u32(args, 0), xy.data(), count, arg_u32(args, 3));
}

int32_t gcopy(Addr args) {
  Rect r;
  const Rect* rp;
  BlitMode m;
  if (!read_rect(arg_u32(args, 4), r, rp) || !read_blit_mode(arg_u32(args, 5), m)) return 0;
  return copy_planes(arg_u32(args, 0), arg_i32(args, 1), arg_i32(args, 2), arg_u32(args, 3), rp, m);
}

int32_t gblit(Addr args) {
  Rect dr, sr;
  const Rect *dp, *sp;
  BlitMode m;
  if (!read_rect(arg_u32(args, 1), dr, dp) || !read_rect(arg_u32(args, 3), sr, sp) ||
      !read_blit_mode(arg_u32(args, 4), m))
    return 0;
  return blit_planes(arg_u32(args, 0), dp, arg_u32(args, 2), sp, m, arg_i32(args, 5));
}

int32_t dload(Addr args) {
  std::string name;
  if (!script_read_cstring(arg_u32(args, 3), name, 4096)) return 0;
  files::FastFile* f = files::OpenFastFile(name);
  if (!f) return 0;
  int64_t size = files::fast_size(f);
  std::vector<uint8_t> data;
  bool ok = size > 0 && size <= kMaxDiffFile;
  if (ok) {
    data.resize(static_cast<size_t>(size));
    ok = files::fast_read(f, data.data(), data.size()) == size;
  }
  files::fast_close(f);
  if (!ok) return 0;
  Rect r;
  bool have_rect;
  int32_t drawn = draw_diff(arg_u32(args, 0), arg_i32(args, 1), arg_i32(args, 2), data.data(),
                            static_cast<uint32_t>(data.size()), &r, &have_rect);
  return diff_result(drawn, arg_u32(args, 4), r, have_rect);
}

int32_t dcopy(Addr args) {
  Addr data = arg_u32(args, 3);
  // The longest stream a plane can use: every pixel a literal or a skip,
  // row ends, and one literal run running past the edge. Only the committed
  // part of that is read.
  const Plane* p = plane_at(arg_u32(args, 0));
  uint64_t cap = 36;
  if (p) cap += (uint64_t(p->width) * p->height + 256) * (p->bpp / 8 + 2) + 2ull * p->height;
  uint32_t len =
      script_committed_prefix(data, static_cast<uint32_t>(std::min<uint64_t>(cap, arena::kLimit)));
  const uint8_t* bytes = script_span(data, len);
  if (len < 32 || !bytes) return 0;
  Rect r;
  bool have_rect;
  int32_t drawn =
      draw_diff(arg_u32(args, 0), arg_i32(args, 1), arg_i32(args, 2), bytes, len, &r, &have_rect);
  return diff_result(drawn, arg_u32(args, 4), r, have_rect);
}

}  // namespace zav::bi
