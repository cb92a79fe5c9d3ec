// Text and binary modes are the same here: files on this platform end their
// lines in "\n" alone, so no line-end translation is done, and files
// written on Windows keep their "\r\n" as scripts wrote them there.
//
// A stream opened with "w" or "w+" replaces its file: it is written under a
// temporary name and renamed over the file when closed, so a crash never
// leaves a half-written save. The file itself is created (empty) at once if
// it did not exist, as the platform would. "r+" and "a" streams change the
// file in place, as their meaning requires.
#include "stream_builtins.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>

#include "atomic_file.h"
#include "handle_table.h"
#include "host_open.h"
#include "save_folder.h"
#include "script_args.h"

namespace zav {
namespace {

using files::get_script;
using files::put_script;

struct Stream {
  std::FILE* file = nullptr;
  bool replacing = false;     // "w" and "w+": `replace` takes the data at close
  files::AtomicFile replace;  // keeps its own descriptor; `file` has a duplicate
};

// Scripts run one built-in at a time (the built-in lock), so the table and
// the copy buffer need no lock of their own.
files::HandleTable<Stream, kMaxStreams> g_streams;
uint8_t g_copy[64 * 1024];

// A write that failed earlier (a full disk) fails the close, so a replacing
// stream keeps the old file.
bool close_stream(Stream& s) {
  bool ok = !std::ferror(s.file);
  ok = std::fclose(s.file) == 0 && ok;
  if (!s.replacing) return ok;
  if (ok) return files::atomic_commit(s.replace);
  files::atomic_abort(s.replace);
  return false;
}

struct Mode {
  char kind = 0;  // 'r', 'w' or 'a'
  bool update = false;
};

// The platform's mode letters: r, w or a, then '+', 'b' and 't' in any order
// (and its hint letters, which change nothing here), up to a ','.
bool parse_mode(const std::string& text, Mode& m) {
  if (text.empty() || (text[0] != 'r' && text[0] != 'w' && text[0] != 'a')) return false;
  m.kind = text[0];
  for (size_t i = 1; i < text.size() && text[i] != ','; ++i) {
    char c = text[i];
    if (c == '+') {
      m.update = true;
    } else if (std::string_view("btcnSRTDN").find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// A stream on a regular file opened by the file layer (host_open.h).
std::FILE* stream_of(int fd, const char* mode) {
  std::FILE* f = fd >= 0 ? fdopen(fd, mode) : nullptr;
  if (!f && fd >= 0) close(fd);
  return f;
}

bool open_replacing(const std::string& host, bool update, Stream& s) {
  if (!files::atomic_create(s.replace, host)) return false;
  // The file exists from now on, as it would on the platform.
  files::make_empty_file(s.replace.target);
  int fd = dup(s.replace.fd);
  s.file = fd >= 0 ? fdopen(fd, update ? "w+b" : "wb") : nullptr;
  if (!s.file) {
    if (fd >= 0) close(fd);
    files::atomic_abort(s.replace);
    return false;
  }
  s.replacing = true;
  return true;
}

// fread and fwrite: whole items through the copy buffer, so only the bytes
// that really move must lie in the script's memory.
int32_t move_items(Addr args, bool to_file) {
  Addr buf = arg_u32(args, 0);
  uint64_t size = arg_u32(args, 1), count = arg_u32(args, 2);
  Stream* s = g_streams.get(arg_i32(args, 3));
  if (!s || size == 0 || count == 0) return 0;
  uint64_t total = size * count, done = 0;
  while (done < total) {
    auto want = static_cast<uint32_t>(std::min<uint64_t>(total - done, sizeof g_copy));
    size_t moved;
    if (to_file) {
      if (!get_script(buf, done, g_copy, want)) return 0;
      moved = std::fwrite(g_copy, 1, want, s->file);
    } else {
      moved = std::fread(g_copy, 1, want, s->file);
      if (!put_script(buf, done, g_copy, static_cast<uint32_t>(moved))) return 0;
    }
    done += moved;
    if (moved < want) break;
  }
  return static_cast<int32_t>(std::min<uint64_t>(done / size, INT32_MAX));
}

}  // namespace

void streams_close_all() {
  g_streams.drain([](std::unique_ptr<Stream> s) { close_stream(*s); });
}

namespace bi {

int32_t fopen_(Addr args) {
  std::string path, mode_text;
  Mode mode;
  if (!files::script_string(arg_u32(args, 0), path) ||
      !files::script_string(arg_u32(args, 1), mode_text, 64) || !parse_mode(mode_text, mode))
    return 0;
  if (g_streams.full()) return 0;  // checked first, so nothing is created in vain
  auto s = std::make_unique<Stream>();
  if (mode.kind == 'w') {
    std::string host = files::write_path(path);
    if (host.empty() || !open_replacing(host, mode.update, *s)) return 0;
  } else if (mode.kind == 'r' && !mode.update) {
    s->file = stream_of(files::open_data(files::read_path(path)), "rb");
  } else {
    std::string host = files::write_path(path, true);
    files::InPlace how = mode.kind == 'r' ? files::InPlace::ReadWrite
                         : mode.update    ? files::InPlace::ReadAppend
                                          : files::InPlace::Append;
    const char* letters = mode.kind == 'r' ? "r+b" : mode.update ? "a+b" : "ab";
    if (!host.empty()) s->file = stream_of(files::open_in_place(host, how), letters);
  }
  return s->file ? g_streams.add(std::move(s)) : 0;
}

int32_t fclose_(Addr args) {
  std::unique_ptr<Stream> s = g_streams.take(arg_i32(args, 0));
  if (!s) return -1;
  return close_stream(*s) ? 0 : -1;
}

int32_t fread_(Addr args) { return move_items(args, false); }

int32_t fwrite_(Addr args) { return move_items(args, true); }

int32_t fseek_(Addr args) {
  Stream* s = g_streams.get(arg_i32(args, 0));
  int32_t origin = arg_i32(args, 2);
  if (!s || origin < 0 || origin > 2) return -1;
  static const int kWhence[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
  return std::fseek(s->file, arg_i32(args, 1), kWhence[origin]) == 0 ? 0 : -1;
}

int32_t ftell_(Addr args) {
  Stream* s = g_streams.get(arg_i32(args, 0));
  if (!s) return -1;
  long pos = std::ftell(s->file);
  return pos < 0 || pos > INT32_MAX ? -1 : static_cast<int32_t>(pos);
}

int32_t fgets_(Addr args) {
  Addr buf = arg_u32(args, 0);
  int32_t size = arg_i32(args, 1);
  Stream* s = g_streams.get(arg_i32(args, 2));
  if (!s || size <= 0) return 0;
  // Up to size - 1 bytes and the newline that ends the line, then a zero.
  // Written in pieces; nothing is written when the end comes first.
  uint64_t done = 0, room = static_cast<uint64_t>(size) - 1;
  size_t held = 0;
  int c = 0;
  while (done + held < room && (c = std::getc(s->file)) != EOF) {
    g_copy[held++] = static_cast<uint8_t>(c);
    if (held == sizeof g_copy) {
      if (!put_script(buf, done, g_copy, sizeof g_copy)) return 0;
      done += held;
      held = 0;
    }
    if (c == '\n') break;
  }
  if ((c == EOF && std::ferror(s->file)) || (done + held == 0 && room > 0)) return 0;
  g_copy[held++] = 0;
  if (!put_script(buf, done, g_copy, static_cast<uint32_t>(held))) return 0;
  return static_cast<int32_t>(buf);
}

int32_t fputs_(Addr args) {
  std::string text;
  Stream* s = g_streams.get(arg_i32(args, 1));
  if (!s || !files::script_string(arg_u32(args, 0), text, UINT32_MAX)) return -1;
  return std::fputs(text.c_str(), s->file) < 0 ? -1 : 0;
}

}  // namespace bi
}  // namespace zav
