// JPEG through libjpeg (the version 6 interface). libjpeg reports errors by
// calling our error handler, which jumps back to the one setjmp; that region
// is a C-style function holding only plain data, so the jump skips no
// destructor. Our source reads the file's bytes in blocks of 4096 and ends a
// truncated file with an end-of-image marker, so it loads as a shorter image.
// libjpeg itself is loaded at the first JPEG (lazy_libs.h).
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "image_files.h"
#include "platform/lazy_libs.h"

namespace zav::gfx {
namespace {

constexpr size_t kBlock = 4096;
// libjpeg's own working memory (progressive images keep every coefficient).
constexpr long kMaxJpegMemory = 768l << 20;

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

struct Source {
  jpeg_source_mgr pub;
  const uint8_t* data;
  size_t size, pos;
  bool start_of_file;
  JOCTET eoi[2];
};

// Decoding state as plain data: the setjmp function owns nothing else.
struct JpegJob {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  Source src;
  Plane* plane;
};

void error_exit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}
// Warnings and traces are not for the user: a damaged image fails or loads.
void output_message(j_common_ptr) {}

void init_source(j_decompress_ptr cinfo) {
  reinterpret_cast<Source*>(cinfo->src)->start_of_file = true;
}

boolean fill_input_buffer(j_decompress_ptr cinfo) {
  Source* s = reinterpret_cast<Source*>(cinfo->src);
  size_t n = s->size - s->pos < kBlock ? s->size - s->pos : kBlock;
  if (n == 0) {
    if (s->start_of_file) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    WARNMS(cinfo, JWRN_JPEG_EOF);
    s->eoi[0] = 0xFF, s->eoi[1] = JPEG_EOI;
    s->pub.next_input_byte = s->eoi;
    s->pub.bytes_in_buffer = 2;
    return TRUE;
  }
  s->pub.next_input_byte = s->data + s->pos;
  s->pub.bytes_in_buffer = n;
  s->pos += n;
  s->start_of_file = false;
  return TRUE;
}

void skip_input_data(j_decompress_ptr cinfo, long n) {
  Source* s = reinterpret_cast<Source*>(cinfo->src);
  if (n <= 0) return;
  while (n > long(s->pub.bytes_in_buffer)) {
    n -= long(s->pub.bytes_in_buffer);
    fill_input_buffer(cinfo);
  }
  s->pub.next_input_byte += n;
  s->pub.bytes_in_buffer -= size_t(n);
}

void term_source(j_decompress_ptr) {}

// The one setjmp. Returns the plane, or null with everything released.
Plane* run_decode(JpegJob* job) {
  jpeg_decompress_struct* cinfo = &job->cinfo;
  cinfo->err = jpeg_std_error(&job->err.pub);
  job->err.pub.error_exit = error_exit;
  job->err.pub.output_message = output_message;
  if (setjmp(job->err.jump)) {
    jpeg_destroy_decompress(cinfo);
    destroy_plane(job->plane);
    job->plane = nullptr;
    return nullptr;
  }
  jpeg_create_decompress(cinfo);
  cinfo->mem->max_memory_to_use = kMaxJpegMemory;
  cinfo->src = &job->src.pub;
  jpeg_read_header(cinfo, TRUE);
  cinfo->dct_method = JDCT_FLOAT;
  bool rgb = cinfo->out_color_space == JCS_RGB && !cinfo->quantize_colors;
  // Pixels straight in the plane's order (blue, green, red).
  if (rgb) cinfo->out_color_space = JCS_EXT_BGR;
  jpeg_calc_output_dimensions(cinfo);
  // One byte per pixel or three: nothing else fits a plane (CMYK does not).
  int components = cinfo->out_color_components;
  uint64_t bytes = uint64_t(row_pitch(cinfo->output_width, rgb ? 24 : 8)) * cinfo->output_height;
  if ((rgb ? components != 3 : components != 1 && !cinfo->quantize_colors) ||
      cinfo->output_width > uint32_t(kMaxPlaneSide) ||
      cinfo->output_height > uint32_t(kMaxPlaneSide) || bytes > image_byte_limit()) {
    jpeg_destroy_decompress(cinfo);
    return nullptr;
  }
  jpeg_start_decompress(cinfo);
  job->plane =
      CreatePlane(int32_t(cinfo->output_width), int32_t(cinfo->output_height), rgb ? 24 : 8);
  if (!job->plane) {
    jpeg_destroy_decompress(cinfo);
    return nullptr;
  }
  if (!rgb) {
    // The colour map when quantising, else the grey ramp; the rest black.
    uint32_t* t = color_table(*job->plane);
    for (int i = 0; i < 256; ++i) {
      uint32_t c = 0;
      if (cinfo->colormap && i < cinfo->actual_number_of_colors) {
        if (cinfo->out_color_components == 3)
          c = cinfo->colormap[0][i] << 16 | cinfo->colormap[1][i] << 8 | cinfo->colormap[2][i];
        else
          c = cinfo->colormap[0][i] * 0x010101u;
      } else if (!cinfo->colormap) {
        c = uint32_t(i) * 0x010101u;
      }
      t[i] = c;
    }
  }
  // Rows 0, 1, 2, ... of the plane, several per call so that the decoder
  // hands over whole groups of rows without copying them through its own
  // buffer.
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW rows[16];
    JDIMENSION n = cinfo->output_height - cinfo->output_scanline;
    if (n > 16) n = 16;
    for (JDIMENSION i = 0; i < n; ++i)
      rows[i] = row_ptr(*job->plane, int32_t(cinfo->output_scanline + i));
    jpeg_read_scanlines(cinfo, rows, n);
  }
  jpeg_finish_decompress(cinfo);
  jpeg_destroy_decompress(cinfo);
  return job->plane;
}

}  // namespace

Plane* decode_jpeg(const uint8_t* data, size_t size) {
  static_assert(std::is_trivially_destructible_v<JpegJob>);
  std::string why;
  if (!platform::load_jpeg(why)) return nullptr;
  auto* job = new JpegJob;
  std::memset(static_cast<void*>(job), 0, sizeof *job);
  job->src.pub.init_source = init_source;
  job->src.pub.fill_input_buffer = fill_input_buffer;
  job->src.pub.skip_input_data = skip_input_data;
  job->src.pub.resync_to_restart = jpeg_resync_to_restart;
  job->src.pub.term_source = term_source;
  job->src.data = data;
  job->src.size = size;
  Plane* p = run_decode(job);
  delete job;
  return p;
}

}  // namespace zav::gfx
