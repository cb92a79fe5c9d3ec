// zav-pack: the game author's side of the pack formats.
//
// Builds an archive from a folder (member names are the paths below it, in
// cp932 with `\` between components, sorted as the runtime's lookup expects),
// lists and extracts archives, and compresses and expands single files.
// Outputs are written under a temporary name and renamed into place only
// when complete. Messages are UTF-8 on standard error; failure exits non-zero.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/text.h"
#include "files/archive.h"
#include "files/atomic_file.h"
#include "files/lzw.h"

namespace fs = std::filesystem;
using namespace zav::files;

namespace {

constexpr const char kUsage[] =
    "usage: zav-pack COMMAND ARGS...\n"
    "\n"
    "commands:\n"
    "  build FOLDER ARCHIVE [--seed N]  pack every file below FOLDER into ARCHIVE (.bin);\n"
    "                                   members are named by their path below FOLDER\n"
    "  list ARCHIVE                     print each member's size and name\n"
    "  extract ARCHIVE MEMBER [OUTPUT]  write one member (names match ignoring case;\n"
    "                                   `/` and `\\` are the same) to OUTPUT, by default\n"
    "                                   the member's file name in the current folder\n"
    "  compress INPUT OUTPUT            write INPUT as a compressed file\n"
    "  expand INPUT OUTPUT              write the contents of a compressed file\n"
    "\n"
    "A script reads a member of data.bin as data\\NAME, and a compressed file\n"
    "through pack_open or any loader, exactly as it reads a plain file.\n"
    "--seed sets the archive's key seed (default: derived from the names).\n";

int fail(const std::string& message) {
  std::fprintf(stderr, "zav-pack: %s\n", message.c_str());
  return 1;
}

std::string why() { return std::strerror(errno); }

// Owns one descriptor and closes it on scope exit; -1 means none, so every early return in the
// commands releases what it opened.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// Loops until exactly len bytes are read, retrying reads interrupted by a signal. It returns false
// on an error or on end of file before len bytes, and leaves errno untouched at end of file, so
// callers that clear errno first can tell "shrank" from a real error. A zero len returns true at
// once.
bool read_exact(int fd, void* buf, size_t len) {
  auto* p = static_cast<char*>(buf);
  while (len > 0) {
    ssize_t n = read(fd, p, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

// Sizes the buffer from fstat and reads exactly that many bytes, so a file that shrinks after
// fstat fails instead of coming back short. Anything that is not a regular file is refused.
bool read_whole(const std::string& path, std::string& out, std::string& error) {
  Fd f{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  struct stat st;
  if (f.fd < 0 || fstat(f.fd, &st) != 0) {
    error = "cannot read " + path + ": " + why();
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = path + " is not a file";
    return false;
  }
  out.resize(static_cast<size_t>(st.st_size));
  if (!read_exact(f.fd, out.data(), out.size())) {
    error = "cannot read " + path + ": " + (errno ? why() : "it changed while being read");
    return false;
  }
  return true;
}

// Writes `pieces` to `target` through a temporary file.
bool write_whole(const std::string& target, const std::vector<std::string_view>& pieces,
                 std::string& error) {
  // The target only appears on commit; every failure path aborts or leaves the temporary, so an
  // existing target is never half overwritten.
  AtomicFile out;
  if (!atomic_create(out, target)) {
    error = "cannot create " + target + ": " + why();
    return false;
  }
  for (std::string_view p : pieces) {
    if (!write_all(out.fd, p.data(), p.size())) {
      error = "cannot write " + target + ": " + why();
      atomic_abort(out);
      return false;
    }
  }
  if (!atomic_commit(out)) {
    error = "cannot write " + target + ": " + why();
    return false;
  }
  return true;
}

// A 0xFF is mixed in after each name so the boundaries count: {"ab","c"} and {"a","bc"} hash
// different byte sequences and give different seeds.
uint32_t default_seed(const std::vector<std::string>& names) {
  uint32_t h = 2166136261u;  // FNV-1a: the same folder gives the same archive
  for (const std::string& n : names) {
    for (unsigned char c : n) h = (h ^ c) * 16777619u;
    h = (h ^ 0xFF) * 16777619u;
  }
  return h;
}

// Runs in two passes: it first collects host paths, cp932 names and sizes, and lets plan_archive
// order and key them. It then streams each host file's bytes in plan.order after the planned
// header, writing through a temporary file.
int cmd_build(const std::string& folder, const std::string& archive, const char* seed_text) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return fail(folder + " is not a folder");
  fs::path archive_abs = fs::weakly_canonical(archive, ec);
  std::vector<std::string> hosts, names;
  std::vector<uint64_t> sizes;
  auto it = fs::recursive_directory_iterator(folder, ec);
  if (ec) return fail("cannot list " + folder + ": " + ec.message());
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) return fail("cannot list " + folder + ": " + ec.message());
    if (!it->is_regular_file(ec)) continue;
    // Compared after weakly_canonical so that an archive written inside FOLDER is skipped even
    // when the two paths are spelled differently.
    if (fs::weakly_canonical(it->path(), ec) == archive_abs) continue;  // not into itself
    std::string rel = it->path().lexically_relative(folder).generic_string();
    // Round-tripping back to UTF-8 catches names with no cp932 form; the conversion would
    // otherwise change them silently and scripts could never name them.
    std::string name = zav::utf8_to_cp932(rel);
    if (zav::cp932_to_utf8(name) != rel)
      return fail("the name " + rel + " has characters that scripts cannot write (not in cp932)");
    for (char& c : name)
      if (c == '/') c = '\\';  // cp932 text has no '/' inside a character
    hosts.push_back(it->path().string());
    names.push_back(name);
    // Sizes are taken now and fixed into the plan; the copy loop reads exactly these sizes later.
    sizes.push_back(it->file_size(ec));
    if (ec) return fail("cannot read " + hosts.back() + ": " + ec.message());
  }
  uint32_t seed =
      seed_text ? static_cast<uint32_t>(std::strtoul(seed_text, nullptr, 0)) : default_seed(names);
  ArchivePlan plan;
  std::string error;
  if (!plan_archive(names, sizes, seed, plan, error)) return fail(error);

  AtomicFile out;
  if (!atomic_create(out, archive)) return fail("cannot create " + archive + ": " + why());
  bool ok = write_all(out.fd, plan.head.data(), plan.head.size());
  if (!ok) error = "cannot write " + archive + ": " + why();
  std::vector<char> buf(1 << 16);
  // plan.order[k] is the index into hosts of the k-th member written, and entries[k] is that
  // member's planned record. Bytes beyond the planned size of a file that grew are not copied.
  for (size_t k = 0; ok && k < plan.order.size(); ++k) {
    const std::string& host = hosts[plan.order[k]];
    Fd in{open(host.c_str(), O_RDONLY | O_CLOEXEC)};
    uint64_t left = plan.entries[k].data_size;
    if (in.fd < 0) {
      error = "cannot read " + host + ": " + why();
      ok = false;
    }
    while (ok && left > 0) {
      size_t n = left < buf.size() ? static_cast<size_t>(left) : buf.size();
      // Cleared so that a failed read_exact with errno still zero means end of file, i.e. the file
      // got shorter after it was listed.
      errno = 0;
      if (!read_exact(in.fd, buf.data(), n)) {
        error = "cannot read " + host + ": " + (errno ? why() : "it shrank while being packed");
        ok = false;
      } else if (!write_all(out.fd, buf.data(), n)) {
        error = "cannot write " + archive + ": " + why();
        ok = false;
      }
      left -= n;
    }
  }
  if (!ok) {
    atomic_abort(out);
    return fail(error);
  }
  if (!atomic_commit(out)) return fail("cannot write " + archive + ": " + why());
  std::printf("%zu members, %s\n", names.size(), archive.c_str());
  return 0;
}

// On success f owns the open descriptor, which the caller keeps for pread of member data at the
// offsets in dir.
bool open_archive(const std::string& path, Fd& f, ArchiveDirectory& dir, std::string& error) {
  f.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (f.fd < 0 || fstat(f.fd, &st) != 0) {
    error = "cannot read " + path + ": " + why();
    return false;
  }
  if (!read_archive_directory(f.fd, static_cast<uint64_t>(st.st_size), dir)) {
    error = path + " is not a pack archive, or it is damaged";
    return false;
  }
  return true;
}

int cmd_list(const std::string& archive) {
  Fd f;
  ArchiveDirectory dir;
  std::string error;
  if (!open_archive(archive, f, dir, error)) return fail(error);
  for (size_t i = 0; i < dir.entries.size(); ++i) {
    const ArchiveEntry& e = dir.entries[i];
    uint8_t magic[4] = {0, 0, 0, 0};
    // Reads the member's first four bytes as a big-endian word and flags the member as compressed
    // when it equals kCompressedMagic. Members under 8 bytes and failed reads are shown as plain.
    bool packed =
        e.data_size >= 8 && pread(f.fd, magic, 4, e.data_offset) == 4 &&
        (uint32_t(magic[0]) << 24 | magic[1] << 16 | magic[2] << 8 | magic[3]) == kCompressedMagic;
    std::printf("%10u  %s%s\n", e.data_size, zav::cp932_to_utf8(dir.name(i)).c_str(),
                packed ? "  (compressed)" : "");
  }
  return 0;
}

int cmd_extract(const std::string& archive, const std::string& member, const char* output) {
  Fd f;
  ArchiveDirectory dir;
  std::string error;
  if (!open_archive(archive, f, dir, error)) return fail(error);
  // The lookup runs on the cp932 form of the UTF-8 argument, so a name that cp932 cannot hold will
  // not match.
  int64_t i = find_member(dir, zav::utf8_to_cp932(member));
  if (i < 0) return fail(archive + " has no member " + member);
  const ArchiveEntry& e = dir.entries[static_cast<size_t>(i)];
  std::string data(e.data_size, '\0');
  // A short read fails the command rather than writing a truncated member; a zero-size member
  // reads 0 bytes and passes.
  if (pread(f.fd, data.data(), data.size(), e.data_offset) != static_cast<ssize_t>(data.size()))
    return fail("cannot read " + archive + ": " + why());
  std::string target;
  if (output) {
    target = output;
  } else {
    std::string name = zav::cp932_to_utf8(dir.name(static_cast<size_t>(i)));
    size_t cut = name.find_last_of("\\/");
    // With no OUTPUT, only the last path component is kept, cut at either separator, so extraction
    // writes into the current folder: data\a\b.png becomes b.png.
    target = cut == std::string::npos ? name : name.substr(cut + 1);
  }
  if (!write_whole(target, {data}, error)) return fail(error);
  return 0;
}

int cmd_compress(const std::string& input, const std::string& output) {
  std::string data, error;
  if (!read_whole(input, data, error)) return fail(error);
  // Inputs above 0x7FFFFFFF bytes are refused before compressing.
  if (data.size() > 0x7FFFFFFFu) return fail(input + " is too large (2 GiB at most)");
  std::string packed =
      compress_to_memory(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  // An empty result from compress_to_memory is taken as an allocation failure.
  if (packed.empty()) return fail("out of memory compressing " + input);
  if (!write_whole(output, {packed}, error)) return fail(error);
  std::printf("%zu -> %zu bytes\n", data.size(), packed.size());
  return 0;
}

int cmd_expand(const std::string& input, const std::string& output) {
  std::string packed, error;
  if (!read_whole(input, packed, error)) return fail(error);
  uint32_t length = 0;
  Expanded out;
  // One file its user asked for: the runtime's cap on what open files hold
  // together does not apply here.
  set_expanded_limit(SIZE_MAX);
  ExpandStatus st = expand_from_memory(reinterpret_cast<const uint8_t*>(packed.data()),
                                       packed.size(), length, out);
  if (st == ExpandStatus::kNoMemory) return fail("out of memory expanding " + input);
  if (st != ExpandStatus::kOk) return fail(input + " is not a compressed file, or it is damaged");
  // A stream that ends early leaves the rest of the declared length zero.
  std::string tail(length - out.produced, '\0');
  // Both pieces go to one temporary file, so the output never needs them joined in memory.
  bool ok = write_whole(output, {{reinterpret_cast<char*>(out.data), out.produced}, tail}, error);
  // Freed whether or not the write succeeded, before the result is reported.
  free_expanded(out.data, out.produced);
  if (!ok) return fail(error);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Options are pulled out of args before the command is matched, so --seed may appear anywhere on
  // the line.
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string seed_text;
  for (size_t i = 0; i < args.size(); ++i) {
    // Help is printed to standard output with status 0; misuse prints the same text to standard
    // error with status 2.
    if (args[i] == "--help" || args[i] == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (args[i] == "--seed") {
      // The comma operator prints the message and then returns 2, marking misuse, where fail alone
      // would return 1.
      if (i + 1 >= args.size()) return fail("--seed needs a number"), 2;
      seed_text = args[i + 1];
      char* end = nullptr;
      std::strtoul(seed_text.c_str(), &end, 0);
      if (seed_text.empty() || *end != '\0')
        return fail("--seed needs a number, not " + seed_text), 2;
      // Erasing the option and its value shifts later arguments down, so i is stepped back to look
      // again at the one that now occupies this slot.
      args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
      --i;
    }
  }
  auto usage = [] {
    std::fputs(kUsage, stderr);
    return 2;
  };
  if (args.empty()) return usage();
  const std::string& cmd = args[0];
  size_t n = args.size() - 1;
  if (cmd == "build" && n == 2)
    return cmd_build(args[1], args[2], seed_text.empty() ? nullptr : seed_text.c_str());
  if (cmd == "list" && n == 1) return cmd_list(args[1]);
  if (cmd == "extract" && (n == 2 || n == 3))
    return cmd_extract(args[1], args[2], n == 3 ? args[3].c_str() : nullptr);
  if (cmd == "compress" && n == 2) return cmd_compress(args[1], args[2]);
  if (cmd == "expand" && n == 2) return cmd_expand(args[1], args[2]);
  std::fprintf(stderr, "zav-pack: unknown command or wrong arguments: %s\n", cmd.c_str());
  return usage();
}
