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

namespace {

// The table of the image whose code holds `a`, with `a`'s offset in it, and
// the first row after `a`; nullptr when no table holds it. Under g_lock.
const LineTable* code_at(Addr a, uint32_t* offset, std::vector<LineRow>::const_iterator* after) {
  auto it = g_tables.upper_bound(a);
  if (it == g_tables.begin()) return nullptr;
  --it;
  const LineTable& t = it->second;
  *offset = a - it->first;
  if (*offset >= t.code_size) return nullptr;
  *after = std::upper_bound(t.rows.begin(), t.rows.end(), *offset,
                            [](uint32_t o, const LineRow& r) { return o < r.offset; });
  return &t;
}

}  // namespace

SourcePlace find_source_place(Addr a) {
  SourcePlace place;
  std::lock_guard lock(g_lock);
  uint32_t offset;
  std::vector<LineRow>::const_iterator row;
  const LineTable* t = code_at(a, &offset, &row);
  if (!t || row == t->rows.begin()) return place;
  --row;
  if (row->file < t->files.size()) place.file = t->files[row->file];
  if (row->function < t->functions.size()) place.function = t->functions[row->function];
  place.line = row->line;
  return place;
}

bool one_source_place(Addr a, uint32_t len) {
  std::lock_guard lock(g_lock);
  uint32_t offset;
  std::vector<LineRow>::const_iterator row;
  const LineTable* t = code_at(a, &offset, &row);
  if (!t) return true;
  const uint64_t end = uint64_t{offset} + len;
  // Before the first row `a` has no place: any row starting in the range differs.
  if (row == t->rows.begin()) return row == t->rows.end() || row->offset >= end;
  const LineRow& first = *(row - 1);
  for (; row != t->rows.end() && row->offset < end; ++row)
    if (row->line != first.line || row->file != first.file || row->function != first.function)
      return false;
  return true;
}

}  // namespace zav
