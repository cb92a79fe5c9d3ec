#include "find_builtins.h"

#include <vector>

#include "dir_search.h"
#include "handle_table.h"
#include "script_args.h"

namespace zav {
namespace {

// The entries are taken when the search starts, so a script that changes
// the folder while it walks a search sees each entry once.
struct Search {
  std::vector<files::DirEntry> entries;
  size_t next = 0;
};

// Used under the built-in lock only.
files::HandleTable<Search, kMaxSearches> g_searches;

// Fills the script's block with the search's next entry.
bool report_next(Search& s, Addr data) {
  uint8_t block[files::kFindDataSize];
  files::fill_find_data(s.entries[s.next], block);
  if (!files::put_script(data, 0, block, sizeof block)) return false;
  ++s.next;
  return true;
}

}  // namespace

void searches_close_all() {
  g_searches.drain([](std::unique_ptr<Search>) {});
}

namespace bi {

int32_t find_first(Addr args) {
  std::string pattern;
  if (g_searches.full() || !files::script_string(arg_u32(args, 0), pattern)) return -1;
  auto s = std::make_unique<Search>();
  s->entries = files::search(pattern);
  if (s->entries.empty() || !report_next(*s, arg_u32(args, 1))) return -1;
  return g_searches.add(std::move(s));
}

int32_t find_next(Addr args) {
  Search* s = g_searches.get(arg_i32(args, 0));
  if (!s || s->next >= s->entries.size()) return 0;
  return report_next(*s, arg_u32(args, 1)) ? 1 : 0;
}

int32_t find_close(Addr args) { return g_searches.take(arg_i32(args, 0)) ? 1 : 0; }

}  // namespace bi
}  // namespace zav
