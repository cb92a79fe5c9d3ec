#include "path_map.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "base/text.h"

namespace zav::files {
namespace {

struct Listing {
  timespec mtime;
  std::vector<std::string> names;  // sorted, so the first match is stable
};

// Listings by host directory path. Bounded: a game touches a few hundred
// directories at most; past the bound the cache simply starts over.
constexpr size_t kMaxListings = 512;
std::mutex g_cache_mutex;
std::unordered_map<std::string, Listing> g_cache;

unsigned char fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

bool read_listing(const std::string& dir, Listing& out) {
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  out.names.clear();
  while (dirent* e = readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") out.names.emplace_back(n);
  }
  closedir(d);
  std::sort(out.names.begin(), out.names.end());
  return true;
}

// The entry of `dir` whose name equals `name` ignoring ASCII case, or "".
std::string find_ignoring_case(const std::string& dir, std::string_view name) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  std::lock_guard lock(g_cache_mutex);
  auto it = g_cache.find(dir);
  if (it == g_cache.end() || it->second.mtime.tv_sec != st.st_mtim.tv_sec ||
      it->second.mtime.tv_nsec != st.st_mtim.tv_nsec) {
    Listing fresh;
    fresh.mtime = st.st_mtim;
    if (!read_listing(dir, fresh)) return {};
    if (g_cache.size() >= kMaxListings) g_cache.clear();
    it = g_cache.insert_or_assign(dir, std::move(fresh)).first;
  }
  for (const std::string& n : it->second.names)
    if (same_ignoring_case(n, name)) return n;
  return {};
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string host_spelling(std::string_view cp932) {
  std::string slashed(cp932);
  for_each_separator(cp932, [&](size_t i) { slashed[i] = '/'; });
  return cp932_to_utf8(slashed);
}

std::string host_path(std::string_view cp932, std::string_view base) {
  std::string spelled = host_spelling(cp932);
  std::string exact;
  if (!base.empty()) {
    exact = base;
    size_t first = spelled.find_first_not_of('/');
    if (first != std::string::npos) {
      if (exact.back() != '/') exact += '/';
      exact.append(spelled, first);
    }
  } else {
    exact = spelled;
  }
  if (exact.empty() || exists(exact)) return exact;

  // Walk the components below the base (or below / for an absolute path),
  // keeping each that exists and matching the others ignoring case.
  size_t start = base.empty() ? 0 : base.size();
  std::string resolved = exact.substr(0, start);
  size_t pos = start;
  while (pos < exact.size()) {
    if (exact[pos] == '/') {
      resolved += '/';
      ++pos;
      continue;
    }
    size_t end = exact.find('/', pos);
    if (end == std::string::npos) end = exact.size();
    std::string_view comp(exact.data() + pos, end - pos);
    std::string candidate = resolved + std::string(comp);
    if (comp != "." && comp != ".." && !exists(candidate)) {
      std::string dir = resolved.empty() ? "." : resolved;
      std::string match = find_ignoring_case(dir, comp);
      if (match.empty()) return resolved + exact.substr(pos);
      candidate = resolved + match;
    }
    resolved = std::move(candidate);
    pos = end;
  }
  return resolved;
}

void clear_path_cache() {
  std::lock_guard lock(g_cache_mutex);
  g_cache.clear();
}

}  // namespace zav::files
