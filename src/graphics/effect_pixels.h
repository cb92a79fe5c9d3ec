// Pixel access shared by the effects and the grid-warp contexts: channels of
// one pixel as ints (8-bit planes: the index value; 16-bit: three 5-bit
// fields; 24/32-bit: the bytes, 32-bit with its fourth byte), rectangles and
// a stable view of a source area.
#pragma once

#include <cstring>
#include <type_traits>
#include <vector>

#include "plane.h"

namespace zav::gfx::fx {

template <int N>
constexpr int kChannels = N == 1   ? 1
                          : N == 4 ? 4
                                   : 3;
template <int N>
constexpr int kChannelMax = N == 2 ? 31 : 255;

template <int N>
inline void load(const uint8_t* p, int* c) {
  if constexpr (N == 2) {
    int v = p[0] | p[1] << 8;
    c[0] = v & 31, c[1] = (v >> 5) & 31, c[2] = (v >> 10) & 31;
  } else {
    for (int i = 0; i < kChannels<N>; ++i) c[i] = p[i];
  }
}
template <int N>
inline void store(uint8_t* p, const int* c) {
  if constexpr (N == 2) {
    int v = c[0] | c[1] << 5 | c[2] << 10;
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8);
  } else {
    for (int i = 0; i < kChannels<N>; ++i) p[i] = uint8_t(c[i]);
  }
}
// The stored pixel with its colour bits only, as keys compare it.
template <int N>
inline uint32_t raw(const uint8_t* p) {
  if constexpr (N == 1) return p[0];
  if constexpr (N == 2) return (p[0] | p[1] << 8) & 0x7FFFu;
  if constexpr (N >= 3) return p[0] | p[1] << 8 | p[2] << 16;
}

// Calls f(std::integral_constant<int, N>) for the plane's bytes per pixel;
// false (nothing called) for sizes effects do not work on.
template <class F>
inline bool with_size(int bpp, F&& f) {
  switch (bpp) {
    case 8: f(std::integral_constant<int, 1>{}); return true;
    case 16: f(std::integral_constant<int, 2>{}); return true;
    case 24: f(std::integral_constant<int, 3>{}); return true;
    case 32: f(std::integral_constant<int, 4>{}); return true;
    default: return false;
  }
}

inline Rect whole(const Plane& p) { return {0, 0, p.width, p.height}; }
// The given rectangle (null: the whole plane) within the plane's clip.
inline Rect clipped(const Plane& p, const Rect* r) { return intersect(r ? *r : whole(p), p.clip); }
// The given rectangle (null: the whole plane) within the plane.
inline Rect bounded(const Plane& p, const Rect* r) {
  return intersect(r ? *r : whole(p), whole(p));
}

// The pixels of a source area, read before anything is written: when the
// source is also the destination the area is copied first, so every
// effect reads the picture as it was before the call.
struct SourceView {
  std::vector<uint8_t> copy;
  std::vector<const uint8_t*> rows;  // rows[y - area.top] points at column area.left
  Rect area{};
  int bytes = 0;

  void init(const Plane& src, const Rect& a, bool same_as_dst) {
    area = a;
    bytes = src.bpp / 8;
    int w = a.right - a.left, h = a.bottom - a.top;
    rows.resize(size_t(h));
    if (same_as_dst) {
      size_t row_bytes = size_t(w) * size_t(bytes);
      copy.resize(row_bytes * size_t(h));
      for (int y = 0; y < h; ++y) {
        std::memcpy(&copy[row_bytes * size_t(y)], row_ptr(src, a.top + y) + a.left * bytes,
                    row_bytes);
        rows[size_t(y)] = &copy[row_bytes * size_t(y)];
      }
    } else {
      for (int y = 0; y < h; ++y) rows[size_t(y)] = row_ptr(src, a.top + y) + a.left * bytes;
    }
  }
  // Pixel (x, y) relative to the area's top-left corner.
  const uint8_t* at(int x, int y) const { return rows[size_t(y)] + x * bytes; }
};

// The colour key as a stored pixel value, or -1 for none.
inline int64_t stored_key(const Plane& p, int32_t key) {
  if (key < 0) return -1;
  return color_to_stored(p, uint32_t(key));
}

}  // namespace zav::gfx::fx
