// Every built row of the built-in table that takes a pointer, called by a
// script with a wild pointer in each pointer position: null, a never mapped
// low address, an uncommitted address, addresses at the top of the 4 GiB
// space, and the last bytes of committed memory. The built-in gives its
// family's failure value or stops the script with the memory-access error,
// the process carries on, and no handler faults on the way: the last-resort
// net around handlers catches nothing (under the address sanitizer, the leak
// checker then finds nothing left behind either). Which parameters are
// pointers comes from the built-in documentation, so a family built later
// cannot be missed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "audio/midi.h"
#include "audio/slots.h"
#include "files/find_builtins.h"
#include "files/pack_builtins.h"
#include "files/path_map.h"
#include "files/save_folder.h"
#include "files/stream_builtins.h"
#include "graphics/display_builtins.h"
#include "graphics/font_builtins.h"
#include "graphics/image_builtins.h"
#include "graphics/plane.h"
#include "graphics/sprite_builtins.h"
#include "graphics_msg.h"
#include "lib/mem_builtins.h"
#include "lib/rex_builtins.h"
#include "net/net.h"
#include "runtime_fixture.h"
#include "vm/fault.h"
#include "vm/log.h"
#include "vm_msg.h"

// The text rows open fonts: fontconfig loses a block while it parses its
// configuration (tests/lsan.supp).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace zav::test {
namespace {

constexpr int32_t kMemoryError = INT32_MIN;      // the script stops with its memory-access error
constexpr uint32_t kUnset = 0xDEADBEEF;          // the result word before the call
constexpr int32_t kSpareSprite = INT32_MIN + 1;  // sp_set's spare record, its failure value

// One row: its argument words as tokens, and its result for a bad pointer.
// Pointer tokens name a good value (see good()); "?" after one means null is
// a good value there too. Number tokens are the word itself. "target" is
// galloc's slot argument, a script address from 1024 on. "sprite", "child"
// and "hit" are records the runtime handed out: an address that is not one
// is refused with its report (see handle_report()).
struct Row {
  const char* name;
  const char* args;
  int32_t failure;
  bool good_shows = true;  // the good call's result differs from `failure`
};

const Row kRows[] = {
    // program flow
    {"jump", "prog", 0},
    {"call", "prog", 0},
    {"setjmp", "buf", 0, false},     // 0 is also its first return
    {"longjmp", "buf 1", 0, false},  // a buffer setjmp never filled is refused too
    // palettes, planes, drawing
    {"pal_map", "pal", 0},
    {"pal_sets", "0 4 pal", 0},
    {"pal_gets", "0 4 buf", 0},
    {"gclip", "1 rect?", 0},
    {"galloc", "target 4 4 8", 0},
    {"gcopy", "1 0 0 2 rect? buf?", 0},
    {"gblit", "1 rect? 2 rect? buf? 0", 0},
    {"gfill", "1 rect? 5", 0},
    {"gpoly", "1 pts 3 5", 0},
    {"ggetpal", "1 0 4 buf", 0},
    {"gsetpal", "1 0 4 pal", 0},
    {"ginfo", "1 buf?", 0},
    {"dload", "1 0 0 difffile buf?", 0},
    {"dcopy", "1 0 0 diff buf?", 0},
    {"gload", "1 imagefile", 0},
    {"gsave", "newimage 1 rect?", 0},
    // image effects on the two 8-bit planes (monotone needs 16 bits: 0 either way)
    {"freemap", "1 buf? 2 rect? -1", 0},
    {"smooth", "1 rect? 2 rect? -1", 0},
    {"rotate", "1 rect? 2 rect? 100 -1", 0},
    {"tiled", "1 rect? 2 rect? 100 65536", 0},
    {"scroll", "1 rect? 3 2", 0},
    {"noise", "1 rect? 50", 0},
    {"slice", "1 rect? 50", 0},
    {"gradation", "1 0 0 2 rect?", 0},
    {"mosaic", "1 0 0 2 rect? 4 4", 0},
    {"monotone", "1 rect? 0 0xFFFFFF", 0, false},
    {"blur", "1 0 0 2 rect? 3", 0},
    {"fire", "1 rect?", 0},
    {"ef_init", "0 1 rect? 2 rect?", 0},
    // the 3D renderer: no model is loaded, so only the records are checked
    // where a model is named
    {"p3d_load", "file", 0, false},
    {"p3d_view", "buf buf", 0},
    {"p3d_light", "buf 0 0 0", 0},
    {"p3d_material", "1 0 buf", 0, false},
    {"p3d_setobj", "1 buf buf", 0, false},
    // sprites and hit regions: a sprite, its would-be child and two
    // overlapping regions in group 0
    {"sp_set", "0 2 0 0 1 rect? buf?", kSpareSprite},
    {"sp_reset", "sprite", 0},
    {"sp_link", "sprite child", 0},
    {"sp_draw", "1 buf?", 0},
    {"sp_rect", "sprite buf", 0},
    {"hit_set", "0 1 sprite? rect? 5", 0},
    {"hit_reset", "hit", 0},
    {"hit_check", "hit", 0},
    {"hit_rect", "rect 1", 0},
    // display pages, text and fonts, the dirty list
    {"update", "rect?", 0},
    {"font_list", "buf 4", 0},
    {"font_set", "0 font", 0},
    {"font_get", "0 buf", 0},
    {"gtext", "1 0 0 5 str", 0},
    {"gtextf", "1 0 0 5 str", 0},
    {"drt_set", "rect", 0},
    {"drt_copy", "1 0 0 2 rect?", 0},
    // input: records the built-in clears and fills; getpoint and cur_clip always succeed
    {"getkey", "buf", 0},
    {"getjoy", "0 buf", 0, false},  // no pad is plugged in
    {"getmouse", "buf", 0},
    {"getpoint", "buf?", kMemoryError},
    {"cur_clip", "rect?", kMemoryError},
    // clock, regular expressions, pack archives
    {"gettime", "buf", 0},
    {"nfa_compile", "str", 0},
    {"rex_match", "rex str buf 0", 0},
    {"pack_save", "newfile buf 16", 0},
    {"pack_open", "packfile", 0},
    {"pack_read", "pack buf 4", -1},
    // memory
    {"free", "block", 0},
    {"memcpy", "buf buf 4", kMemoryError},
    {"memmove", "buf buf 4", kMemoryError},
    {"memset", "buf 0 4", kMemoryError},
    {"memcmp", "buf buf 4", kMemoryError},
    {"memswap", "buf buf 4", kMemoryError},
    // mathematics and key frames
    {"ftoa", "buf 0x3F800000", kMemoryError},
    {"kf_setkey", "buf 0 0", 0},
    {"kf_calc", "keys 4", 0},
    {"kf_getindex", "keys 4 0x3FC00000", -1},
    {"kf_getkey", "keys 4 0x3FC00000 1", 0},
    // rectangles
    {"rc_empty", "buf", 0},
    {"rc_set", "buf 1 2 3 4", 0},
    {"rc_setwh", "buf 1 2 3 4", 0},
    {"rc_copy", "buf rect", 0},
    {"rc_move", "rect 1 1", 0},
    {"rc_intersect", "buf rect rect", 0},
    {"rc_union", "buf rect rect", 0},
    {"rc_inflate", "rect 1 1", 0},
    {"rc_in", "rect 4 4", 0},
    {"rc_check", "rect", 1},
    // strings
    {"mbslen", "str", kMemoryError},
    {"mbscpy", "buf str", kMemoryError},
    {"mbscat", "buf str", kMemoryError},
    {"mbscmp", "str str", kMemoryError},
    {"mbscmpi", "str str", kMemoryError},
    {"mbslwr", "str", 0},
    {"mbsupr", "str", 0},
    {"mbscut", "buf str 0 2", kMemoryError},
    {"mbschr", "str 98", kMemoryError},
    {"strlen", "str", kMemoryError},
    {"strcpy", "buf str", kMemoryError},
    {"strcat", "buf str", kMemoryError},
    {"strcmp", "str str", kMemoryError},
    {"strcmpi", "str str", kMemoryError},
    {"strlwr", "str", 1},
    {"strupr", "str", 1},
    {"strcut", "buf str 0 2", kMemoryError},
    {"strchr", "str 98", kMemoryError},
    {"sprintf", "buf str", kMemoryError},
    {"atoi", "str", kMemoryError},
    // system variables, checksums, debug output
    {"getsystem", "getname", 0},
    {"setsystem", "setname 1", 0},
    {"crc16", "buf 4", kMemoryError},
    {"crc32", "buf 4", kMemoryError},
    {"log_out", "str", 0},
    // the configuration file ("section" holds "Key=700")
    {"ini_seti", "section key? 5", 0},  // no key removes the section
    {"ini_sets", "section key? str?", 0},
    {"ini_geti", "section key 5", 5},
    {"ini_gets", "section? key? str? buf 16", 0},
    // sounds: slot 0 holds a static sound, slot 1 an Ogg stream
    {"snd_load", "0 sound", 0},
    {"snd_loads", "0 sound", 0},
    {"snd_gettext", "1 buf", 0},
    {"snd_setchorus", "0 buf?", 0},  // no block clears the effect
    {"snd_setcompressor", "0 buf?", 0},
    {"snd_setdistortion", "0 buf?", 0},
    {"snd_setecho", "0 buf?", 0},
    {"snd_setflanger", "0 buf?", 0},
    {"snd_setgargle", "0 buf?", 0},
    {"snd_setparameq", "0 buf?", 0},
    {"snd_setreverb", "0 buf?", 0},
    // music and media: a Standard MIDI File, the Ogg tone as a media file
    {"midi_load", "song", 0},
    {"media_open", "media?", 0},  // no path is an open that fails
    {"media_size", "rect?", 0},   // no rectangle: the whole page
    // menus, window utilities, programs and documents (the sandbox is off;
    // exec and shell find no program "abc"), the network (kept off, so that
    // nothing connects)
    {"menu_add", "0 -5 str 0", 0},
    {"mbox", "0 str? str?", 0},
    {"caption", "str", 0, false},
    {"exec", "str", 0, false},
    {"shell", "str? str str?", 0, false},
    {"wallpaper", "str 0", 0},
    {"net_open", "str? 80", 0, false},
    {"net_send", "0 buf 4", -1, false},
    {"net_recv", "0 buf 4", -1, false},
    {"dll_load", "str", -1, false},  // no library "abc"
    {"dll_proc", "0 str", 0, false},
    // file streams, the save block, whole files
    {"fopen", "file mode", 0},
    {"fread", "buf 1 4 stream", 0},
    {"fwrite", "buf 1 4 stream", 0},
    {"fgets", "buf 16 stream", 0},
    {"fputs", "str stream", -1},
    {"sysfile", "savefile buf 16", 0},
    {"mload", "file 0 0", 0},
    // directory searches, folders and files
    {"find_first", "pattern buf", -1},
    {"find_next", "search buf", 0},
    {"dir_getpath", "36 buf", 0},
    {"dir_getcur", "buf", 0},
    {"dir_setcur", "folder", 0},
    {"dir_create", "newdir", 0},
    {"dir_delete", "folder", 0},
    {"file_copy", "file copyto 0", 0},
    {"file_move", "movefrom moveto", 0},
    {"file_delete", "doomed", 0},
    {"file_size", "file", 0},
    {"file_check", "file", 0},
    {"file_getattr", "file", -1},
    {"file_setattr", "file 0", 0},
    {"file_gettime", "file buf? buf? buf?", 0},     // no record is read back
    {"file_settime", "file time? time? time?", 0},  // no record leaves that time
};

std::vector<std::string> split(const std::string& s, char by) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string part; std::getline(in, part, by);) {
    part.erase(0, part.find_first_not_of(' '));
    if (!part.empty()) out.push_back(part);
  }
  return out;
}

bool is_number(const std::string& t) { return t[0] == '-' || (t[0] >= '0' && t[0] <= '9'); }

// The documented parameter list of each row.
struct Doc {
  const char* name;
  const char* params;
};
constexpr Doc kDocs[] = {
#define X(row, handler, ret, params, comment) {#row, params},
    ZAV_BUILTINS(X)
#undef X
};

int slot_of(const std::string& name) {
  for (size_t n = 0; n < std::size(kDocs); ++n)
    if (name == kDocs[n].name) return static_cast<int>(n);
  return -1;
}

const Doc* doc_of(const std::string& name) {
  for (const Doc& d : kDocs)
    if (name == d.name) return &d;
  return nullptr;
}

// Parameters of a documented built-in that are pointers ("..." excluded).
std::vector<bool> pointer_params(const Doc& d) {
  std::vector<bool> out;
  for (const std::string& p : split(d.params, ','))
    if (p != "...") out.push_back(p.find('*') != std::string::npos);
  return out;
}

struct DebugLines final : DebugOutput {
  std::vector<std::string> lines;
  void add_line(const char* text) override { lines.push_back(text); }
  void clear() override { lines.clear(); }
};

class BuiltinWildPointers : public RuntimeTest {
 protected:
  std::filesystem::path dir, old_cwd;
  DebugLines debug;
  std::vector<Addr> blocks;  // freed after each call
  uint32_t rex = 0, pack = 0, block = 0, stream = 0, search = 0;
  uint32_t sprite = 0, child = 0, spare = 0, hit = 0;
  std::string old_data_home;

  void SetUp() override {
    RuntimeTest::SetUp();
    char tmpl[] = "/tmp/zav-wild-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    // A "DIFF" image of 8-bit pixels: the header, one literal pixel, the end.
    std::ofstream(dir / "image.dif", std::ios::binary) << diff_image();
    ASSERT_TRUE(make_tone_ogg());
    files::set_config_file((dir / "game.cfg").string());
    // The system's own folders (dir_getpath 36) made in here, not in the home folder.
    if (const char* v = getenv("XDG_DATA_HOME")) old_data_home = v;
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    ASSERT_TRUE(audio::sound_init(48000));  // headless: nothing pulls the mixer
    audio::midi_init(true, 48000, audio::find_soundfont(""));
    ASSERT_TRUE(audio::midi_ready()) << "install timgm6mb-soundfont (tools/install-deps.sh)";
    // One note: MThd, format 0, one track of a quarter at 96 ticks.
    std::ofstream("song.mid", std::ios::binary) << std::string(
        "MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0\x0c"
        "\0\x90\x3c\x64\x60\x80\x3c\0\0\xff\x2f\0",
        34);
    set_debug_output(&debug);
    net::set_enabled(false);
    programs["prog.c"] = "enter 0\nmovl r0, $7\nmovl {OUT}, r0\nleave 0";
  }
  void TearDown() override {
    set_debug_output(nullptr);
    net::set_enabled(true);
    RuntimeTest::TearDown();  // in the folder still: streams and the save block end there
    audio::midi_shutdown();
    audio::sound_shutdown();
    files::clear_game_folder();
    if (old_data_home.empty()) {
      unsetenv("XDG_DATA_HOME");
    } else {
      setenv("XDG_DATA_HOME", old_data_home.c_str(), 1);
    }
    std::filesystem::current_path(old_cwd);
    files::clear_path_cache();
    std::filesystem::remove_all(dir);
  }

  // A quarter second of a tone as an Ogg file with a comment (oggenc, from
  // vorbis-tools), so that snd_gettext has text to write.
  static bool make_tone_ogg() {
    std::vector<int16_t> samples(22050 / 4);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = (i / 25) % 2 ? 8000 : -8000;
    std::ofstream("tone.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()), 2 * samples.size());
    int rc = std::system(
        "oggenc -Q -r -B 16 -C 1 -R 22050 -c COMMENT=wild -o tone.ogg tone.raw 2>/dev/null");
    EXPECT_EQ(rc, 0) << "oggenc failed (install vorbis-tools: tools/install-deps.sh)";
    return rc == 0;
  }

  static std::string diff_image() {
    std::string d(32, '\0');
    std::memcpy(d.data(), "DIFF", 4);
    d[12] = 8;
    int32_t r[4] = {0, 0, 2, 1};
    std::memcpy(d.data() + 16, r, 16);
    return d + std::string("\x00\x02\x05\x00\x01", 5);
  }

  // Fresh families with planes in slots 1 and 2, a compiled pattern, an
  // open archive, a block from malloc, the files the file built-ins act on
  // (those a good call moves, deletes or makes, as they were), an open
  // stream and search, sounds in slots 0 and 1, an image file, plane 1 as
  // both pages, two sprites and the spare one, and two overlapping regions.
  void fresh_state() {
    runtime_reset();
    std::filesystem::current_path(dir);  // a good dir_setcur went elsewhere
    for (const char* gone : {"copy.bin", "moved.bin", "newdir"}) std::filesystem::remove(gone);
    for (const char* name : {"data.bin", "move.bin", "delete.bin", "save.bin"})
      std::ofstream(name, std::ios::binary) << "0123456789\nsecond line\n";
    std::ofstream("game.cfg", std::ios::binary) << "[Wild]\r\nKey=700\r\n";
    std::filesystem::create_directory("folder");
    files::clear_path_cache();
    stream = static_cast<uint32_t>(direct(bi::fopen_, {make_bytes("data.bin"), make_bytes("r+b")}));
    ASSERT_NE(stream, 0u);
    search =
        static_cast<uint32_t>(direct(bi::find_first, {make_bytes("*.bin"), make_bytes("", 512)}));
    ASSERT_GT(static_cast<int32_t>(search), 0);
    ASSERT_EQ(audio::slot_load(0, "tone.ogg", false), 1);
    ASSERT_EQ(audio::slot_load(1, "tone.ogg", true), 1);
    for (uint32_t slot : {1u, 2u}) gfx::set_slot_plane(slot, gfx::CreatePlane(16, 16, 8));
    rex = static_cast<uint32_t>(direct(bi::nfa_compile, {make_bytes("b")}));
    ASSERT_NE(rex, 0u);
    ASSERT_EQ(direct(bi::pack_save, {make_bytes("data.pak"), make_bytes("0123456789abcdef"), 16}),
              1);
    pack = static_cast<uint32_t>(direct(bi::pack_open, {make_bytes("data.pak")}));
    ASSERT_NE(pack, 0u);
    block = static_cast<uint32_t>(direct(bi::malloc_, {16}));
    ASSERT_NE(block, 0u);
    ASSERT_EQ(direct(bi::gsave, {make_bytes("image.bmp"), 1, 0}), 1);
    ASSERT_EQ(direct(bi::apage, {1}), 1);
    ASSERT_EQ(direct(bi::vpage, {1}), 1);
    auto new_sprite = [&](uint32_t layer) {
      return static_cast<uint32_t>(direct(bi::sp_set, {layer, 2, 0, 0, 1, 0, 0}));
    };
    sprite = new_sprite(0);
    child = new_sprite(0);
    spare = new_sprite(32);
    ASSERT_NE(sprite, spare);
    ASSERT_NE(child, spare);
    Addr area = make_words({0, 0, 8, 8});
    hit = static_cast<uint32_t>(direct(bi::hit_set, {0, 1, 0, area, 1}));
    ASSERT_NE(hit, 0u);
    ASSERT_NE(direct(bi::hit_set, {0, 1, 0, area, 2}), 0);
    free_blocks();
  }

  int32_t direct(BuiltinHandler h, std::initializer_list<uint32_t> words) {
    std::vector<uint32_t> w(words);
    Addr args = make_bytes(std::string(reinterpret_cast<const char*>(w.data()), 4 * w.size()));
    int32_t result = 0;
    std::lock_guard lock(builtin_lock());
    set_current_context(nullptr);  // the fixture's own calls, for no script
    EXPECT_TRUE(run_handler(h, args, &result));
    return result;
  }

  Addr make_bytes(const std::string& bytes, uint32_t room = 0) {
    Addr a = arena::alloc_zeroed(std::max<uint32_t>(room, static_cast<uint32_t>(bytes.size()) + 1));
    std::memcpy(arena::host(a), bytes.data(), bytes.size());
    blocks.push_back(a);
    return a;
  }
  template <size_t N>
  Addr make_words(const int32_t (&w)[N]) {
    return make_bytes(std::string(reinterpret_cast<const char*>(w), sizeof w));
  }
  void free_blocks() {
    for (Addr a : blocks) arena::free(a);
    blocks.clear();
  }

  // The good value of a token.
  uint32_t good(std::string t) {
    if (t.back() == '?') t.pop_back();
    if (is_number(t)) return static_cast<uint32_t>(std::stoll(t, nullptr, 0));
    if (t == "buf" || t == "target") return make_bytes("", 4096);
    if (t == "str") return make_bytes("abc");
    if (t == "rect") return make_words({1, 1, 9, 9});
    if (t == "pts") return make_words({0, 0, 8, 0, 0, 8});
    if (t == "pal") return make_bytes("", 1024);
    if (t == "keys")
      return make_words({0, 0x3F800000, 0, 0, 0x3F800000, 0x40000000, 0, 0, 0x40000000, 0x40400000,
                         0, 0, 0x40400000, 0x40800000, 0, 0});
    if (t == "diff") return make_bytes(diff_image());
    if (t == "difffile") return make_bytes("image.dif");
    if (t == "imagefile") return make_bytes("image.bmp");
    if (t == "song") return make_bytes("song.mid");
    if (t == "media") return make_bytes("tone.ogg");
    if (t == "newimage") return make_bytes("new.bmp");
    if (t == "sprite") return sprite;
    if (t == "child") return child;
    if (t == "hit") return hit;
    if (t == "font") {
      char record[44] = "Sans";
      const int32_t height = 16;
      std::memcpy(record + 32, &height, 4);
      return make_bytes(std::string(record, sizeof record));
    }
    if (t == "packfile") return make_bytes("data.pak");
    if (t == "newfile") return make_bytes("new.pak");
    if (t == "prog") return make_bytes("prog.c");
    if (t == "getname") return make_bytes("os_major");
    if (t == "setname") return make_bytes("global_focus");
    if (t == "rex") return rex;
    if (t == "pack") return pack;
    if (t == "block") return block;
    if (t == "stream") return stream;
    if (t == "search") return search;
    if (t == "section") return make_bytes("Wild");
    if (t == "key") return make_bytes("Key");
    if (t == "sound") return make_bytes("tone.ogg");
    if (t == "file") return make_bytes("data.bin");
    if (t == "mode") return make_bytes("r+b");
    if (t == "savefile") return make_bytes("save.bin");
    if (t == "pattern") return make_bytes("*.bin");
    if (t == "folder") return make_bytes("folder");
    if (t == "newdir") return make_bytes("newdir");
    if (t == "copyto") return make_bytes("copy.bin");
    if (t == "movefrom") return make_bytes("move.bin");
    if (t == "moveto") return make_bytes("moved.bin");
    if (t == "doomed") return make_bytes("delete.bin");
    if (t == "time") {
      const int16_t record[8] = {2020, 6, 1, 15, 12, 30, 45, 0};  // a local time
      return make_bytes(std::string(reinterpret_cast<const char*>(record), sizeof record));
    }
    ADD_FAILURE() << "unknown token " << t;
    return 0;
  }
  static bool is_pointer(const std::string& t) {
    return !is_number(t) && t != "rex" && t != "pack" && t != "stream" && t != "search";
  }

  // The last two bytes of committed memory, 'a' and no terminator: the last
  // page of a block whose next page is not committed. Found anew for each
  // call, after everything else the call needs is allocated.
  std::vector<Addr> edge_blocks;
  Addr edge() {
    constexpr uint32_t kBig = 1 << 20;
    for (int attempt = 0; attempt < 8; ++attempt) {
      Addr a = arena::alloc(kBig, arena::kPageSize), b = arena::alloc(kBig, arena::kPageSize);
      edge_blocks.push_back(a);
      if (b != a + kBig) {
        edge_blocks.push_back(b);
        continue;
      }
      arena::free(b);
      if (arena::is_committed(a + kBig, 1)) continue;
      std::memset(arena::host(a + kBig - arena::kPageSize), 'a', arena::kPageSize);
      return a + kBig - 2;
    }
    ADD_FAILURE() << "no uncommitted page after a block";
    return 0;
  }

  // Calls `name` from a script thread with `words` (from {OUT}+4 on), the
  // word at `edge_at` (if any) replaced by edge(); see result().
  int32_t run(const std::string& name, std::vector<uint32_t> words, int edge_at = -1,
              const std::string& report = "") {
    std::string src = "enter 0\n";
    for (size_t k = words.size(); k-- > 0;)
      src += "movl r1, {OUT}+" + std::to_string(4 * (k + 1)) + "\npush r1\n";
    src += "call " + name + "_\n";
    if (!words.empty()) src += "add r7, $" + std::to_string(4 * words.size()) + "\n";
    VmContext* c = build(src + "movl {OUT}, r0\nleave 0");
    if (edge_at >= 0) words[edge_at] = edge();  // last: nothing is allocated after it
    for (size_t k = 0; k < words.size(); ++k) poke32(out + 4 * (k + 1), words[k]);
    return result(name, c, report);
  }

  // The report a handle token that is not a record of its pool gives, "" for
  // other tokens.
  static std::string handle_report(const std::string& token, const std::string& name) {
    const char* format = token.rfind("hit", 0) == 0 ? graphics_msg::kNotAHitRegion
                         : token.rfind("sprite", 0) == 0 || token == "child"
                             ? graphics_msg::kNotASprite
                             : nullptr;
    if (!format) return "";
    char text[256];
    std::snprintf(text, sizeof text, format, name.c_str());
    return text;
  }

  // Runs `c` on a script thread; its result is what it stored at {OUT}, or
  // kMemoryError when it stopped with the memory-access error. Any other
  // report than `report` (which must come), and any fault the handler's net
  // caught, fails the test.
  int32_t result(const std::string& name, VmContext* c, const std::string& report = "") {
    poke32(out, kUnset);
    sink.reports.clear();
    uint64_t catches = fault::net_catches();
    EXPECT_GE(start_script_thread(c), 0);
    EXPECT_TRUE(wait_all());
    stop_all_scripts();
    EXPECT_EQ(fault::net_catches(), catches) << name << " touched memory it had not checked";
    for (Addr a : edge_blocks) arena::free(a);
    edge_blocks.clear();
    free_blocks();
    if (sink.reports.size() == 1 && sink.reports[0].text == vm_msg::kErrMemoryAccess &&
        peek32(out) == kUnset)
      return kMemoryError;
    if (!report.empty()) {
      EXPECT_TRUE(!sink.reports.empty() && sink.reports[0].text == report) << name << " no report";
      if (!sink.reports.empty()) sink.reports.erase(sink.reports.begin());
    }
    EXPECT_TRUE(sink.reports.empty()) << name << ": " << sink.reports[0].text;
    EXPECT_NE(peek32(out), kUnset) << name << " did not return";
    return static_cast<int32_t>(peek32(out));
  }
};

TEST_F(BuiltinWildPointers, EveryBuiltRowWithPointersIsListed) {
  for (int n = 0; n < kBuiltinCount; ++n) {
    const BuiltinEntry& e = builtin_table()[n];
    if (!e.handler) continue;
    const Doc* d = doc_of(e.name);
    ASSERT_NE(d, nullptr) << e.name;
    std::vector<bool> ptr = pointer_params(*d);
    bool listed = false;
    for (const Row& r : kRows) {
      if (e.name != std::string(r.name)) continue;
      listed = true;
      std::vector<std::string> tokens = split(r.args, ' ');
      ASSERT_EQ(tokens.size(), ptr.size()) << r.name;
      for (size_t k = 0; k < ptr.size(); ++k)
        EXPECT_TRUE(!ptr[k] || is_pointer(tokens[k])) << r.name << " argument " << k;
    }
    bool takes_pointers = std::find(ptr.begin(), ptr.end(), true) != ptr.end();
    EXPECT_TRUE(listed || !takes_pointers) << e.name << " takes a pointer and is not listed";
  }
  for (const Row& r : kRows) EXPECT_GE(slot_of(r.name), 0) << r.name;
}

TEST_F(BuiltinWildPointers, GiveTheFailureValueOrTheMemoryErrorAndNeverFault) {
  const Addr kWild[] = {0, 0x20, 0xC0000000u, 0xFFFF0000u - 2, 0xFFFFFFFEu};
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    fresh_state();
    std::vector<std::string> tokens = split(r.args, ' ');
    auto good_words = [&] {
      std::vector<uint32_t> w;
      for (const std::string& t : tokens) w.push_back(good(t));
      return w;
    };
    int32_t ok = run(r.name, good_words());
    int32_t failure = r.failure == kSpareSprite ? static_cast<int32_t>(spare) : r.failure;
    EXPECT_NE(ok, kMemoryError) << "with good arguments";
    EXPECT_TRUE(!r.good_shows || ok != failure) << "with good arguments: " << ok;
    for (size_t k = 0; k < tokens.size(); ++k) {
      if (!is_pointer(tokens[k])) continue;
      bool optional = tokens[k].back() == '?';
      for (Addr bad : kWild) {
        if ((bad == 0 && optional) || (tokens[k] == "target" && bad < gfx::kPlaneSlots)) continue;
        fresh_state();
        std::vector<uint32_t> w = good_words();
        w[k] = bad;
        std::string report = bad ? handle_report(tokens[k], r.name) : "";
        EXPECT_EQ(run(r.name, w, -1, report), failure) << "argument " << k << " = " << bad;
      }
      // The last bytes of committed memory: too short for anything but a
      // string, which is read up to there (the string rule) and used.
      fresh_state();
      int32_t got =
          run(r.name, good_words(), static_cast<int>(k), handle_report(tokens[k], r.name));
      if (tokens[k] == "str" || tokens[k] == "str?")
        EXPECT_NE(got, kMemoryError) << "argument " << k << " running off committed memory";
      else
        EXPECT_EQ(got, failure) << "argument " << k << " at the end of committed memory";
    }
  }
}

// The argument words themselves out of committed memory (#asm can set r7 to
// anything): every row that takes arguments stops the script, whether the
// dispatcher checks its words or a variadic handler reads them.
TEST_F(BuiltinWildPointers, AStackPointerGoneWildIsTheMemoryErrorForEveryRow) {
  fresh_state();
  for (int n = 0; n < kBuiltinCount; ++n) {
    const BuiltinEntry& e = builtin_table()[n];
    if (!e.handler || e.argc == 0) continue;
    for (uint32_t r7 : {0x20u, 0xFFFFFFF8u}) {
      VmContext* c = build("enter 0\nmovl r2, r7\nmovl r7, $" + std::to_string(r7) + "\ntrap " +
                           std::to_string(n) + "\nmovl r7, r2\nmovl {OUT}, r0\nleave 0");
      EXPECT_EQ(result(e.name, c), kMemoryError) << e.name << " with r7 = " << r7;
    }
  }
}

}  // namespace
}  // namespace zav::test
