// The SSSE3 fixed-point row of smooth for 32-bit planes (two pixels per
// step, pmaddwd), the SSE4.1 row of blur, and the choice of level (the
// plain rows elsewhere).
#include "effects_simd.h"

#if !defined(__x86_64__)
namespace zav::gfx {
// Without x86-64 no SIMD row is compiled here, so the level is always plain and blur never takes a
// SIMD path.
int smooth_best_level() { return kSmoothPlain; }
bool blur_simd_available() { return false; }
}  // namespace zav::gfx
#else
#include <smmintrin.h>

#include <cstring>

#include "base/cpu.h"

namespace zav::gfx {

namespace {

// Widens one 4-byte pixel into four 32-bit lanes, one per channel; the memcpy reads the pixel
// without assuming any alignment.
__attribute__((target("sse4.1"))) inline __m128i px(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtepu8_epi32(_mm_cvtsi32_si128(v));
}

// The 8 bytes at p (low half) and at q (high half).
inline __m128i load_pair(const uint8_t* p, const uint8_t* q) {
  // Each 8-byte read covers a left pixel and the pixel to its right, so one register holds the a
  // and b (or c and d) samples of two output pixels.
  __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(lo), reinterpret_cast<const double*>(q)));
}

}  // namespace

int smooth_best_level() {
  // The static is initialised once, at the first call; AVX2 wins over SSSE3 when both are present.
  static const int level = cpu::has_avx2()    ? kSmoothAvx2
                           : cpu::has_ssse3() ? kSmoothSsse3
                                              : kSmoothPlain;
  return level;
}

bool blur_simd_available() {
  static const bool ok = cpu::has_sse41();
  return ok;
}

__attribute__((target("ssse3"))) void smooth_row32_ssse3(uint8_t* out, const uint8_t* r0,
                                                         const uint8_t* r1, const SmoothTable& t,
                                                         int w, int fy) {
  // Left pixel (bytes 0-3) and right pixel (4-7) of each 8-byte half as
  // 16-bit lanes: the a (or c) and b (or d) samples of two output pixels.
  const __m128i left = _mm_setr_epi8(0, -1, 1, -1, 2, -1, 3, -1, 8, -1, 9, -1, 10, -1, 11, -1);
  const __m128i right = _mm_setr_epi8(4, -1, 5, -1, 6, -1, 7, -1, 12, -1, 13, -1, 14, -1, 15, -1);
  const __m128i vfy = _mm_set1_epi16(int16_t(fy));
  // Each 32-bit lane holds {fy', -32768}: the low word fy ^ 0x8000 equals fy - 32768 as a signed
  // 16-bit value, and the high word 0x8000 is -32768. Example: fy = 0x4000 gives a low word of
  // 0xC000, that is -16384.
  const __m128i w2 = _mm_set1_epi32(int32_t(uint32_t(fy ^ 0x8000) | 0x80000000u));
  const __m128i zero = _mm_setzero_si128();
  // Two pixels per step; for an odd w the last step sets j = i, so both halves load the same
  // column and only 4 bytes are stored. Example: w = 3 stores pixels 0 and 1, then pixel 2 alone.
  for (int i = 0; i < w; i += 2) {
    const int j = i + 1 < w ? i + 1 : i;
    __m128i top = load_pair(r0 + t.off[i], r0 + t.off[j]);
    __m128i bot = load_pair(r1 + t.off[i], r1 + t.off[j]);
    __m128i a = _mm_shuffle_epi8(top, left), b = _mm_shuffle_epi8(top, right);
    __m128i c = _mm_shuffle_epi8(bot, left), d = _mm_shuffle_epi8(bot, right);
    __m128i bd = _mm_sub_epi16(b, a), cd = _mm_sub_epi16(c, a);
    __m128i dd = _mm_sub_epi16(_mm_sub_epi16(d, b), cd);  // d + a - b - c
    __m128i e = _mm_sub_epi16(_mm_sub_epi16(zero, a), d);
    const __m128i* ki = reinterpret_cast<const __m128i*>(t.k);
    const __m128i* gi = reinterpret_cast<const __m128i*>(t.g);
    // Example: fx = fy = 0x8000 gives mulhi 0x4000, and xor with 0x8000 gives 0xC000 = -16384 =
    // fxy - 32768.
    __m128i w1i =
        _mm_xor_si128(_mm_mulhi_epu16(_mm_loadu_si128(ki + i), vfy), _mm_loadu_si128(gi + i));
    __m128i w1j =
        _mm_xor_si128(_mm_mulhi_epu16(_mm_loadu_si128(ki + j), vfy), _mm_loadu_si128(gi + j));
    // The unpacks interleave {dd, bd} and {cd, e} per channel, so each madd lane sums the header's
    // four products for one channel of pixel i (and pixel j below).
    __m128i si = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(dd, bd), w1i),
                               _mm_madd_epi16(_mm_unpacklo_epi16(cd, e), w2));
    __m128i sj = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(dd, bd), w1j),
                               _mm_madd_epi16(_mm_unpackhi_epi16(cd, e), w2));
    // The arithmetic shift by 16 yields each channel; packs and then packus saturate it into
    // 0..255.
    __m128i v = _mm_packs_epi32(_mm_srai_epi32(si, 16), _mm_srai_epi32(sj, 16));
    v = _mm_packus_epi16(v, v);
    if (j != i) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * i), v);
    } else {
      // Single-pixel tail: only the low 4 bytes are written, so nothing is stored past pixel w -
      // 1.
      int32_t o = _mm_cvtsi128_si32(v);
      std::memcpy(out + 4 * i, &o, 4);
    }
  }
}

__attribute__((target("sse4.1"))) void blur_row32_sse41(uint8_t* out, const uint8_t* row, int sw,
                                                        int sx0, int w, int r, uint32_t mul) {
  // Clamps x into 0 .. sw - 1, so columns beyond either edge repeat the edge pixel.
  auto at = [&](int x) { return row + 4 * (x < 0 ? 0 : x >= sw ? sw - 1 : x); };
  __m128i sum = _mm_setzero_si128();
  // The starting window, columns sx0 - r .. sx0 + r, for output pixel 0.
  for (int k = -r; k <= r; ++k) sum = _mm_add_epi32(sum, px(at(sx0 + k)));
  const __m128i vmul = _mm_set1_epi32(int32_t(mul)), half = _mm_set1_epi32(32768);
  for (int i = 0; i < w; ++i) {
    // Per channel (sum x mul + 32768) >> 16; mullo keeps the low 32 bits of each product.
    __m128i v = _mm_srli_epi32(_mm_add_epi32(_mm_mullo_epi32(sum, vmul), half), 16);
    v = _mm_packus_epi16(_mm_packs_epi32(v, v), v);
    int32_t o = _mm_cvtsi128_si32(v);
    std::memcpy(out + 4 * i, &o, 4);
    // Slides the window for pixel i + 1: column sx0 + i + r + 1 enters, column sx0 + i - r leaves.
    sum = _mm_add_epi32(sum, _mm_sub_epi32(px(at(sx0 + i + r + 1)), px(at(sx0 + i - r))));
  }
}

}  // namespace zav::gfx
#endif
