#include "dir_builtins.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "atomic_file.h"
#include "base/text.h"
#include "dir_search.h"
#include "host_open.h"
#include "path_map.h"
#include "save_folder.h"
#include "script_args.h"
#include "user_folders.h"

namespace zav::bi {
namespace {

using files::script_string;

// Longest folder the two getters report, and their buffers' size.
constexpr size_t kMaxFolder = 259;

bool exists(const std::string& host) {
  struct stat st;
  return stat(host.c_str(), &st) == 0;
}

// A host folder as scripts write folders: cp932, `\` between names, one at
// the end; 0 when it is empty or too long, else its length once written.
int32_t put_folder(const std::string& host, Addr buf) {
  std::string text = utf8_to_cp932(host);
  if (text.empty() || text.size() > kMaxFolder) return 0;
  std::replace(text.begin(), text.end(), '/', '\\');  // no cp932 trail byte is a '/'
  if (text.back() != '\\') text += '\\';
  return files::put_script(buf, 0, text.c_str(), static_cast<uint32_t>(text.size() + 1))
             ? static_cast<int32_t>(text.size())
             : 0;
}

// The last name of a host path, as the attribute rules see it.
std::string last_name(std::string host) {
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  size_t slash = host.rfind('/');
  return utf8_to_cp932(slash == std::string::npos ? host : host.substr(slash + 1));
}

// Copies a regular file through a safe replacement, keeping its permission
// bits and last write time as the platform's copy does.
bool copy_regular(const std::string& from, const std::string& to) {
  int in = files::open_data(from);
  struct stat st;
  if (in < 0) return false;
  files::AtomicFile out;
  bool ok = fstat(in, &st) == 0 && S_ISREG(st.st_mode) && files::atomic_create(out, to);
  char chunk[64 * 1024];
  ssize_t n = 0;
  while (ok && (n = read(in, chunk, sizeof chunk)) > 0)
    ok = files::write_all(out.fd, chunk, static_cast<size_t>(n));
  close(in);
  if (!ok || n < 0) {
    files::atomic_abort(out);
    return false;
  }
  if (!files::atomic_commit(out)) return false;
  files::set_mode(out.target, st.st_mode & 07777);
  files::set_write_time(out.target, st.st_mtim);
  return true;
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat x, y;
  return stat(a.c_str(), &x) == 0 && stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
         x.st_ino == y.st_ino;
}

}  // namespace

int32_t dir_getpath(Addr args) {
  Addr buf = arg_u32(args, 1);
  if (!files::put_script(buf, 0, "", 1)) return 0;
  return put_folder(files::special_folder(arg_i32(args, 0)), buf);
}

int32_t dir_getcur(Addr args) {
  char cwd[PATH_MAX];
  return getcwd(cwd, sizeof cwd) ? put_folder(cwd, arg_u32(args, 0)) : 0;
}

// Always within the game folder's own tree: relative paths then keep
// finding the game's files and its save folder alike.
int32_t dir_setcur(Addr args) {
  std::string path;
  if (!script_string(arg_u32(args, 0), path) || chdir(files::host_path(path).c_str()) != 0)
    return 0;
  files::clear_path_cache();  // relative listings now name other folders
  return 1;
}

int32_t dir_create(Addr args) {
  std::string path;
  if (!script_string(arg_u32(args, 0), path) || exists(files::read_path(path))) return 0;
  std::string host = files::write_path(path);
  return !host.empty() && files::make_folder(host) ? 1 : 0;
}

int32_t dir_delete(Addr args) {
  std::string path;
  if (!script_string(arg_u32(args, 0), path)) return 0;
  std::string host = files::read_path(path);
  return files::remove_folder(host) ? 1 : 0;
}

int32_t file_copy(Addr args) {
  std::string from, to;
  if (!script_string(arg_u32(args, 0), from) || !script_string(arg_u32(args, 1), to)) return 0;
  std::string source = files::read_path(from);
  if (arg_i32(args, 2) != 0 && exists(files::read_path(to))) return 0;
  std::string target = files::write_path(to);
  if (target.empty() || same_file(source, target)) return 0;
  return copy_regular(source, target) ? 1 : 0;
}

int32_t file_move(Addr args) {
  std::string from, to;
  if (!script_string(arg_u32(args, 0), from) || !script_string(arg_u32(args, 1), to)) return 0;
  std::string source = files::read_path(from);
  struct stat st;
  // The platform's move never replaces what is there.
  if (lstat(source.c_str(), &st) != 0 || exists(files::read_path(to))) return 0;
  if (!files::write_allowed(source)) return 0;  // the sandbox: the source goes too
  std::string target = files::write_path(to);
  if (target.empty()) return 0;
  if (files::move_file(source, target)) return 1;
  // Another file system: files are copied and the source removed.
  if (errno != EXDEV || !S_ISREG(st.st_mode) || !copy_regular(source, target)) return 0;
  if (files::remove_file(source)) return 1;
  files::remove_file(target);
  return 0;
}

// The platform refuses to delete folders and read-only files.
int32_t file_delete(Addr args) {
  std::string path;
  if (!script_string(arg_u32(args, 0), path)) return 0;
  std::string host = files::read_path(path);
  if (!files::write_allowed(host)) return 0;
  struct stat st;
  if (lstat(host.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return 0;
  if (!S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR)) return 0;
  return files::remove_file(host) ? 1 : 0;
}

int32_t file_size(Addr args) {
  std::string pattern;
  if (!script_string(arg_u32(args, 0), pattern)) return 0;
  std::vector<files::DirEntry> found = files::search(pattern);
  return found.empty() ? 0 : static_cast<int32_t>(static_cast<uint32_t>(found[0].size));
}

int32_t file_check(Addr args) {
  std::string pattern;
  return script_string(arg_u32(args, 0), pattern) && !files::search(pattern).empty() ? 1 : 0;
}

int32_t file_getattr(Addr args) {
  std::string path;
  struct stat st;
  if (!script_string(arg_u32(args, 0), path)) return -1;
  std::string host = files::read_path(path);
  if (stat(host.c_str(), &st) != 0) return -1;
  return static_cast<int32_t>(files::attributes_of(st, last_name(host)));
}

// Only read-only can change here: hidden comes from the name, and the rest
// are the file system's own. A folder keeps taking files whatever its
// read-only bit says, as on the platform, so folders are left alone.
int32_t file_setattr(Addr args) {
  std::string path;
  struct stat st;
  if (!script_string(arg_u32(args, 0), path)) return 0;
  std::string host = files::read_path(path);
  if (stat(host.c_str(), &st) != 0) return 0;
  if (S_ISDIR(st.st_mode)) return 1;
  mode_t mode = st.st_mode & 07777;
  mode = (arg_u32(args, 1) & files::kAttrReadOnly) ? mode & ~mode_t(0222) : mode | S_IWUSR;
  return files::set_mode(host, mode) ? 1 : 0;
}

int32_t file_gettime(Addr args) {
  std::string path;
  if (!script_string(arg_u32(args, 0), path)) return 0;
  std::string host = files::read_path(path);
  int fd = files::open_data(host);
  if (fd < 0) return 0;
  files::DirEntry e;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && files::entry_of(host, "", e);
  close(fd);
  const uint64_t times[3] = {e.created, e.accessed, e.written};
  for (int i = 0; ok && i < 3; ++i) {
    Addr record = arg_u32(args, 1 + i);
    if (record == 0) continue;
    uint8_t bytes[files::kTimeRecordSize];
    files::time_record_of(times[i], bytes);
    ok = files::put_script(record, 0, bytes, sizeof bytes);
  }
  return ok ? 1 : 0;
}

// The creation time cannot be set on this platform: a given one is checked
// and otherwise left as it is.
int32_t file_settime(Addr args) {
  std::string path;
  if (!script_string(arg_u32(args, 0), path)) return 0;
  uint64_t given[3];
  bool present[3];
  for (int i = 0; i < 3; ++i) {
    Addr record = arg_u32(args, 1 + i);
    present[i] = record != 0;
    uint8_t bytes[files::kTimeRecordSize];
    if (present[i] && (!files::get_script(record, 0, bytes, sizeof bytes) ||
                       !files::file_time_of(bytes, given[i])))
      return 0;
  }
  int fd = files::open_in_place(files::read_path(path), files::InPlace::Write);
  if (fd < 0) return 0;
  timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
  if (present[1]) times[0] = files::timespec_of(given[1]);
  if (present[2]) times[1] = files::timespec_of(given[2]);
  bool ok = futimens(fd, times) == 0;
  close(fd);
  return ok ? 1 : 0;
}

}  // namespace zav::bi
