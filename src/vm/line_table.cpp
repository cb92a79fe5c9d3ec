// The line tables of the loaded images, looked up only when an error is
// reported, so a plain map under a lock is enough.
#include "line_table.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace zav {
namespace {

std::mutex g_lock;
std::map<Addr, LineTable> g_tables;  // by image base

}  // namespace

void set_line_table(Addr base, LineTable table) {
  std::lock_guard lock(g_lock);
  g_tables[base] = std::move(table);
}

void forget_line_table(Addr base) {
  std::lock_guard lock(g_lock);
  g_tables.erase(base);
}

SourcePlace find_source_place(Addr a) {
  SourcePlace place;
  std::lock_guard lock(g_lock);
  auto it = g_tables.upper_bound(a);
  if (it == g_tables.begin()) return place;
  --it;
  const LineTable& t = it->second;
  uint32_t offset = a - it->first;
  if (offset >= t.code_size || t.rows.empty()) return place;
  auto row = std::upper_bound(t.rows.begin(), t.rows.end(), offset,
                              [](uint32_t o, const LineRow& r) { return o < r.offset; });
  if (row == t.rows.begin()) return place;
  --row;
  if (row->file < t.files.size()) place.file = t.files[row->file];
  if (row->function < t.functions.size()) place.function = t.functions[row->function];
  place.line = row->line;
  return place;
}

bool one_source_place(Addr a, uint32_t len) {
  std::lock_guard lock(g_lock);
  auto it = g_tables.upper_bound(a);
  if (it == g_tables.begin()) return true;
  --it;
  const LineTable& t = it->second;
  uint32_t offset = a - it->first;
  if (offset >= t.code_size) return true;
  auto row = std::upper_bound(t.rows.begin(), t.rows.end(), offset,
                              [](uint32_t o, const LineRow& r) { return o < r.offset; });
  if (row == t.rows.begin()) return row == t.rows.end() || row->offset >= uint64_t{offset} + len;
  const LineRow& first = *(row - 1);
  for (; row != t.rows.end() && row->offset < uint64_t{offset} + len; ++row)
    if (row->line != first.line || row->file != first.file || row->function != first.function)
      return false;
  return true;
}

}  // namespace zav
