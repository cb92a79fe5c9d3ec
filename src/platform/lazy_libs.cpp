// Each function of a lazily loaded library is a jump through a slot of our
// own: the slot holds `unbound` until the library is loaded, then the
// library's function. The jumps are written in assembly so that no
// signature is repeated here: the callers compile against the libraries'
// own headers and link these names instead of the libraries.
#include "lazy_libs.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <iterator>
#include <mutex>

#include "lazy_sonames.h"  // ZAV_*_SONAMES (generated)

#if !defined(__x86_64__) && !defined(__aarch64__)
#error "the lazy library jumps are written for x86-64 and ARM64"
#endif

#define ZAV_FFMPEG_FUNCTIONS(X)    \
  X(av_channel_layout_default)     \
  X(av_dict_free)                  \
  X(av_dict_set)                   \
  X(av_find_best_stream)           \
  X(av_frame_alloc)                \
  X(av_frame_free)                 \
  X(av_frame_move_ref)             \
  X(av_frame_unref)                \
  X(av_free)                       \
  X(av_freep)                      \
  X(av_log_set_level)              \
  X(av_malloc)                     \
  X(av_packet_alloc)               \
  X(av_packet_free)                \
  X(av_packet_unref)               \
  X(av_read_frame)                 \
  X(av_seek_frame)                 \
  X(av_strerror)                   \
  X(avcodec_alloc_context3)        \
  X(avcodec_flush_buffers)         \
  X(avcodec_free_context)          \
  X(avcodec_open2)                 \
  X(avcodec_parameters_to_context) \
  X(avcodec_receive_frame)         \
  X(avcodec_send_packet)           \
  X(avformat_alloc_context)        \
  X(avformat_close_input)          \
  X(avformat_find_stream_info)     \
  X(avformat_open_input)           \
  X(avio_alloc_context)            \
  X(avio_context_free)             \
  X(swr_alloc_set_opts2)           \
  X(swr_convert)                   \
  X(swr_free)                      \
  X(swr_get_out_samples)           \
  X(swr_init)                      \
  X(sws_freeContext)               \
  X(sws_getCachedContext)          \
  X(sws_scale)

#define ZAV_FLUIDSYNTH_FUNCTIONS(X)     \
  X(delete_fluid_settings)              \
  X(delete_fluid_synth)                 \
  X(fluid_is_soundfont)                 \
  X(fluid_set_log_function)             \
  X(fluid_settings_setint)              \
  X(fluid_settings_setnum)              \
  X(fluid_synth_all_sounds_off)         \
  X(fluid_synth_cc)                     \
  X(fluid_synth_channel_pressure)       \
  X(fluid_synth_get_active_voice_count) \
  X(fluid_synth_get_cc)                 \
  X(fluid_synth_key_pressure)           \
  X(fluid_synth_noteoff)                \
  X(fluid_synth_noteon)                 \
  X(fluid_synth_pitch_bend)             \
  X(fluid_synth_program_change)         \
  X(fluid_synth_sfload)                 \
  X(fluid_synth_write_float)            \
  X(new_fluid_settings)                 \
  X(new_fluid_synth)

#define ZAV_FONT_FUNCTIONS(X) \
  X(FT_Done_Face)             \
  X(FT_GlyphSlot_Embolden)    \
  X(FT_Init_FreeType)         \
  X(FT_Load_Char)             \
  X(FT_New_Face)              \
  X(FT_Render_Glyph)          \
  X(FT_Request_Size)          \
  X(FT_Set_Transform)         \
  X(FcConfigSubstitute)       \
  X(FcDefaultSubstitute)      \
  X(FcFontList)               \
  X(FcFontMatch)              \
  X(FcFontSetDestroy)         \
  X(FcInit)                   \
  X(FcLangSetAdd)             \
  X(FcLangSetCreate)          \
  X(FcLangSetDestroy)         \
  X(FcObjectSetBuild)         \
  X(FcObjectSetDestroy)       \
  X(FcPatternAddBool)         \
  X(FcPatternAddLangSet)      \
  X(FcPatternAddString)       \
  X(FcPatternCreate)          \
  X(FcPatternDestroy)         \
  X(FcPatternGetInteger)      \
  X(FcPatternGetString)

#define ZAV_VORBIS_FUNCTIONS(X) \
  X(ov_clear)                   \
  X(ov_comment)                 \
  X(ov_info)                    \
  X(ov_open_callbacks)          \
  X(ov_pcm_seek)                \
  X(ov_pcm_total)               \
  X(ov_read)

#define ZAV_PNG_FUNCTIONS(X)          \
  X(png_image_begin_read_from_memory) \
  X(png_image_finish_read)            \
  X(png_image_free)                   \
  X(png_image_write_to_memory)

#define ZAV_JPEG_FUNCTIONS(X)    \
  X(jpeg_CreateDecompress)       \
  X(jpeg_calc_output_dimensions) \
  X(jpeg_destroy_decompress)     \
  X(jpeg_finish_decompress)      \
  X(jpeg_read_header)            \
  X(jpeg_read_scanlines)         \
  X(jpeg_resync_to_restart)      \
  X(jpeg_start_decompress)       \
  X(jpeg_std_error)

#define ZAV_FFI_FUNCTIONS(X) \
  X(ffi_call)                \
  X(ffi_prep_cif)

#if defined(__x86_64__) && defined(__CET__)
#define ZAV_BRANCH_TARGET "endbr64\n\t"
#elif defined(__aarch64__) && defined(__ARM_FEATURE_BTI_DEFAULT)
#define ZAV_BRANCH_TARGET "bti c\n\t"
#else
#define ZAV_BRANCH_TARGET ""
#endif

// The jump itself: through the slot, leaving every argument register as the
// caller set it (x16 is the call-time scratch register on ARM64).
#if defined(__x86_64__)
#define ZAV_JUMP(name) "jmp *zav_slot_" #name "(%rip)"
#else
#define ZAV_JUMP(name) \
  "adrp x16, zav_slot_" #name "\n\tldr x16, [x16, :lo12:zav_slot_" #name "]\n\tbr x16"
#endif

namespace {

[[noreturn]] void unbound() {
  static const char kText[] = "zav: a library function was called before its library was loaded\n";
  (void)!::write(2, kText, sizeof kText - 1);
  std::abort();
}

}  // namespace

// One slot and one jump per function. The jumps are hidden: they serve our
// own calls only, and a shared library linked beside us (SDL_ttf calling
// FreeType in a benchmark) keeps reaching the real function.
#define ZAV_SLOT(name)                                                                  \
  extern "C" __attribute__((visibility("hidden"))) void* zav_slot_##name;               \
  void* zav_slot_##name = reinterpret_cast<void*>(&unbound);                            \
  asm(".pushsection .text\n\t.globl " #name "\n\t.hidden " #name "\n\t.type " #name     \
      ", @function\n" #name ":\n\t" ZAV_BRANCH_TARGET ZAV_JUMP(name) "\n\t.size " #name \
                                                                     ", .-" #name       \
                                                                     "\n\t.popsection\n");
ZAV_FFMPEG_FUNCTIONS(ZAV_SLOT)
ZAV_FLUIDSYNTH_FUNCTIONS(ZAV_SLOT)
ZAV_FONT_FUNCTIONS(ZAV_SLOT)
ZAV_VORBIS_FUNCTIONS(ZAV_SLOT)
ZAV_PNG_FUNCTIONS(ZAV_SLOT)
ZAV_JPEG_FUNCTIONS(ZAV_SLOT)
ZAV_FFI_FUNCTIONS(ZAV_SLOT)
#undef ZAV_SLOT

namespace zav::platform {
namespace {

struct Binding {
  const char* name;
  void** slot;
};

#define ZAV_BINDING(name) {#name, &zav_slot_##name},
const Binding kFfmpeg[] = {ZAV_FFMPEG_FUNCTIONS(ZAV_BINDING)};
const Binding kFluidsynth[] = {ZAV_FLUIDSYNTH_FUNCTIONS(ZAV_BINDING)};
const Binding kFonts[] = {ZAV_FONT_FUNCTIONS(ZAV_BINDING)};
const Binding kVorbis[] = {ZAV_VORBIS_FUNCTIONS(ZAV_BINDING)};
const Binding kPng[] = {ZAV_PNG_FUNCTIONS(ZAV_BINDING)};
const Binding kJpeg[] = {ZAV_JPEG_FUNCTIONS(ZAV_BINDING)};
// A variable, not a function: its slot holds its address, which callers take
// from ffi_uint32_type() (no jump stands for it).
void* g_ffi_uint32 = nullptr;
const Binding kFfi[] = {ZAV_FFI_FUNCTIONS(ZAV_BINDING){"ffi_type_uint32", &g_ffi_uint32}};
#undef ZAV_BINDING

const char* const kFfmpegSonames[] = {ZAV_FFMPEG_SONAMES};
const char* const kFluidsynthSonames[] = {ZAV_FLUIDSYNTH_SONAMES};
const char* const kFontSonames[] = {ZAV_FONT_SONAMES};
const char* const kVorbisSonames[] = {ZAV_VORBIS_SONAMES};
const char* const kPngSonames[] = {ZAV_PNG_SONAMES};
const char* const kJpegSonames[] = {ZAV_JPEG_SONAMES};
const char* const kFfiSonames[] = {ZAV_FFI_SONAMES};

struct Library {
  Library(const char* const* names, size_t name_count, const Binding* binds, size_t bind_count)
      : sonames(names), soname_count(name_count), bindings(binds), binding_count(bind_count) {}
  const char* const* sonames;
  size_t soname_count;
  const Binding* bindings;
  size_t binding_count;
  std::mutex lock;
  std::atomic<bool> loaded{false};
  std::string error;  // the failure of the first load, given again to later ones
};

Library g_ffmpeg{kFfmpegSonames, std::size(kFfmpegSonames), kFfmpeg, std::size(kFfmpeg)};
Library g_fluidsynth{kFluidsynthSonames, std::size(kFluidsynthSonames), kFluidsynth,
                     std::size(kFluidsynth)};
Library g_fonts{kFontSonames, std::size(kFontSonames), kFonts, std::size(kFonts)};
Library g_vorbis{kVorbisSonames, std::size(kVorbisSonames), kVorbis, std::size(kVorbis)};
Library g_png{kPngSonames, std::size(kPngSonames), kPng, std::size(kPng)};
Library g_jpeg{kJpegSonames, std::size(kJpegSonames), kJpeg, std::size(kJpeg)};
Library g_ffi{kFfiSonames, std::size(kFfiSonames), kFfi, std::size(kFfi)};

constexpr size_t kMaxSonames = 8, kMaxBindings = 64;
static_assert(std::size(kFfmpegSonames) <= kMaxSonames &&
              std::size(kFluidsynthSonames) <= kMaxSonames &&
              std::size(kFontSonames) <= kMaxSonames && std::size(kVorbisSonames) <= kMaxSonames &&
              std::size(kPngSonames) <= kMaxSonames && std::size(kJpegSonames) <= kMaxSonames &&
              std::size(kFfiSonames) <= kMaxSonames);
static_assert(std::size(kFfmpeg) <= kMaxBindings && std::size(kFluidsynth) <= kMaxBindings &&
              std::size(kFonts) <= kMaxBindings && std::size(kVorbis) <= kMaxBindings &&
              std::size(kPng) <= kMaxBindings && std::size(kJpeg) <= kMaxBindings &&
              std::size(kFfi) <= kMaxBindings);

}  // namespace

// The policy's rule: the soname's base, lower-cased, then its major version,
// after a '-' when the base ends in a digit.
std::string debian_package(const std::string& soname) {
  size_t so = soname.find(".so.");
  if (so == std::string::npos) return soname;
  std::string base = soname.substr(0, so);
  // Package names are lower case and have no '_'.
  for (char& c : base)
    c = c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const bool digit = !base.empty() && std::isdigit(static_cast<unsigned char>(base.back()));
  return base + (digit ? "-" : "") + soname.substr(so + 4);
}

namespace {

// Opens every library of `lib` and fills its slots; all or nothing.
bool bind(Library& lib, std::string& error) {
  void* handles[kMaxSonames] = {};
  size_t opened = 0;
  for (; opened < lib.soname_count; ++opened) {
    // Never unloaded: their threads and callbacks may outlive any user.
    handles[opened] = ::dlopen(lib.sonames[opened], RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handles[opened]) {
      const char* why = ::dlerror();
      error = why ? why : std::string("cannot load ") + lib.sonames[opened];
      error += " (install the Debian package " + debian_package(lib.sonames[opened]) + ")";
      return false;
    }
  }
  void* found[kMaxBindings] = {};
  for (size_t i = 0; i < lib.binding_count; ++i) {
    for (size_t h = 0; h < opened && !found[i]; ++h)
      found[i] = ::dlsym(handles[h], lib.bindings[i].name);
    if (!found[i]) {
      error = std::string(lib.sonames[0]) + ": no function " + lib.bindings[i].name;
      return false;
    }
  }
  for (size_t i = 0; i < lib.binding_count; ++i) *lib.bindings[i].slot = found[i];
  return true;
}

bool load(Library& lib, std::string& error) {
  if (lib.loaded.load(std::memory_order_acquire)) return true;
  std::lock_guard<std::mutex> hold(lib.lock);
  if (lib.loaded.load(std::memory_order_relaxed)) return true;
  if (lib.error.empty()) {
    if (bind(lib, lib.error)) {
      lib.loaded.store(true, std::memory_order_release);
      return true;
    }
    // Said once on standard error, with the package to install: a caller
    // may only see an image or a call that failed.
    std::string line = "zav: " + lib.error + "\n";
    (void)!::write(2, line.data(), line.size());
  }
  error = lib.error;
  return false;
}

}  // namespace

bool load_ffmpeg(std::string& error) { return load(g_ffmpeg, error); }
bool load_fluidsynth(std::string& error) { return load(g_fluidsynth, error); }
bool load_fonts(std::string& error) { return load(g_fonts, error); }
bool load_vorbis(std::string& error) { return load(g_vorbis, error); }
bool load_png(std::string& error) { return load(g_png, error); }
bool load_jpeg(std::string& error) { return load(g_jpeg, error); }
bool load_ffi(std::string& error) { return load(g_ffi, error); }
void* ffi_uint32_type() { return g_ffi_uint32; }

}  // namespace zav::platform
