// The error report: the level filter, the sink, and the English lines that
// standard error gets outside Japanese locales.
#include "report.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "text.h"

namespace zav {
namespace {

// Default sink: forwards each shown report unchanged to print_report, so standard error gets the
// UTF-8 line and, outside Japanese locales, its English lines.
struct StderrSink final : ReportSink {
  void show_report(int level, const char* text) override { print_report(level, text); }
};

// One registered table. The rows are kept by pointer and never copied, so the caller's array must
// outlive every later translation.
struct TranslationTable {
  const MessageTranslation* rows;
  size_t count;
};
// Recursive: an argument that is a message itself is translated inside.
std::recursive_mutex g_translations_lock;
// A function-local static, so the table list exists on first use even when add_translations runs
// during static initialisation of another file.
std::vector<TranslationTable>& translations() {
  static std::vector<TranslationTable> tables;
  return tables;
}

// Length of the conversion at `f` (a '%'), or 0 when it is none we match.
size_t conversion_length(std::string_view f) {
  // Skips the '%', then any flags, then a width. For example, "%-08x" passes '-', '0' and '8' and
  // returns 5. "%ld" stops at 'l' and returns 0, so its '%' is matched as a plain character.
  size_t i = 1;
  while (i < f.size() && (f[i] == '-' || f[i] == '0' || f[i] == ' ' || f[i] == '+')) ++i;
  while (i < f.size() && f[i] >= '0' && f[i] <= '9') ++i;
  // The 0x20 bit folds case, so "%X", "%S", "%D" and "%U" count too.
  if (i < f.size() && std::strchr("sdux", f[i] | 0x20)) return i + 1;
  return 0;
}

// Characters a filled-in %d, %u or %x may consist of: hex digits, a sign and the spaces a width
// pads with.
bool is_number_char(char ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F') ||
         ch == '-' || ch == ' ';
}

// Whether `text` is `format` filled in; the arguments' texts go to `args`.
// %s takes any text (the shortest that lets the rest match), numbers take
// digits.
bool match(std::string_view f, std::string_view text, std::vector<std::string>& args) {
  while (!f.empty()) {
    // "%%" in the format stands for one literal '%' in the text.
    if (f[0] == '%' && f.size() > 1 && f[1] == '%') {
      if (text.empty() || text[0] != '%') return false;
      f.remove_prefix(2);
      text.remove_prefix(1);
      continue;
    }
    size_t conv = f[0] == '%' ? conversion_length(f) : 0;
    if (conv == 0) {
      if (text.empty() || text[0] != f[0]) return false;
      f.remove_prefix(1);
      text.remove_prefix(1);
      continue;
    }
    // %s may take nothing; a number conversion needs at least one character, which is why take
    // starts at 1.
    bool any = (f[conv - 1] | 0x20) == 's';
    std::string_view rest = f.substr(conv);
    for (size_t take = any ? 0 : 1; take <= text.size(); ++take) {
      if (!any && !is_number_char(text[take - 1])) return false;
      size_t mark = args.size();
      args.emplace_back(text.substr(0, take));
      if (match(rest, text.substr(take), args)) return true;
      // Drops the arguments recorded by the failed attempt before trying a longer one.
      args.resize(mark);
    }
    return false;
  }
  return text.empty();
}

// The English form of one line, or "" when it is no known message.
std::string english_of(std::string_view line, int depth) {
  // Depth 0 is the report line itself, so arguments are translated at most two levels deep.
  if (depth > 2 || line.empty()) return {};
  std::lock_guard lock(g_translations_lock);
  for (const TranslationTable& t : translations()) {
    for (size_t i = 0; i < t.count; ++i) {
      std::string_view f = t.rows[i].text;
      while (!f.empty() && f.back() == '\n') f.remove_suffix(1);
      // A bare "%s" row would match every line, so it is skipped.
      if (f == "%s") continue;
      std::vector<std::string> args;
      // Rows are tried in table-registration order, and the first match wins.
      if (!match(f, line, args)) continue;
      std::string out;
      size_t next = 0;
      for (std::string_view e = t.rows[i].english; !e.empty();) {
        size_t conv = e[0] == '%' ? conversion_length(e) : 0;
        if (conv == 0) {
          out += e[0];
          e.remove_prefix(1);
          continue;
        }
        // When the English form has more conversions than the format filled in, the extra ones
        // produce nothing.
        if (next < args.size()) {
          std::string arg = args[next++];
          std::string inner = english_of(arg, depth + 1);
          // An argument that is itself a known message is replaced by its English form; otherwise
          // it is kept as is.
          out += inner.empty() ? arg : inner;
        }
        e.remove_prefix(conv);
      }
      return out;
    }
  }
  return {};
}

StderrSink g_stderr_sink;
std::atomic<ReportSink*> g_sink{&g_stderr_sink};
// Starts at 0, so no report is shown until set_report_threshold raises it.
std::atomic<int> g_threshold{0};

}  // namespace

void print_report(int level, const char* text) {
  std::string utf8 = cp932_to_utf8(text);
  // Drops one trailing line feed, because the format below adds its own.
  if (!utf8.empty() && utf8.back() == '\n') utf8.pop_back();
  // Outside Japanese locales each known line also in English.
  std::string english = japanese_locale() ? std::string() : english_lines(text);
  std::fprintf(stderr, "zav: error (level %d): %s\n%s", level, utf8.c_str(), english.c_str());
}

void set_report_sink(ReportSink* sink) { g_sink.store(sink ? sink : &g_stderr_sink); }

void set_report_threshold(int error_key) { g_threshold.store(error_key > 0 ? error_key : 0); }

int report_threshold() { return g_threshold.load(); }

void vreport(int level, const char* format, va_list args) {
  int threshold = g_threshold.load(std::memory_order_relaxed);
  // Zero disables every level; otherwise a level above the threshold is dropped, e.g. threshold 1
  // hides level 2.
  if (threshold <= 0 || level > threshold) return;
  char text[kReportTextSize];
  // Longer text is truncated to kReportTextSize - 1 bytes plus the terminator.
  std::vsnprintf(text, sizeof text, format, args);
  g_sink.load()->show_report(level, text);
}

void report_text(int level, const char* text) {
  int threshold = g_threshold.load(std::memory_order_relaxed);
  if (threshold <= 0 || level > threshold) return;
  g_sink.load()->show_report(level, text);
}

void warn_text(const char* text) {
  // Empty text prints nothing. No threshold check applies, and no line feed is stripped or added.
  if (!*text) return;
  std::string utf8 = cp932_to_utf8(text);
  std::string english = japanese_locale() ? std::string() : english_lines(text);
  std::fprintf(stderr, "%s%s", utf8.c_str(), english.c_str());
}

void add_translations(const MessageTranslation* table, size_t count) {
  std::lock_guard lock(g_translations_lock);
  // Identity is the rows pointer, so a second call with the same array but a different count is
  // ignored.
  for (const TranslationTable& t : translations())
    if (t.rows == table) return;
  translations().push_back({table, count});
}

std::string english_lines(const char* text) {
  std::string out;
  std::string_view rest = text;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    std::string english = english_of(line, 0);
    if (!english.empty()) {
      // Plain ASCII, except for arguments kept as they were (paths, names).
      out += cp932_to_utf8(english.c_str());
      out += '\n';
    }
    // The last line may lack a line feed and is still translated; a trailing line feed ends the
    // loop without an empty extra line.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return out;
}

bool japanese_locale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    // The first non-empty variable decides, e.g. "ja_JP.UTF-8" gives true even when LANG is "C".
    // With none set, the result is false.
    if (v && *v) return std::strncmp(v, "ja", 2) == 0;
  }
  return false;
}

void report(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vreport(level, format, args);
  va_end(args);
}

}  // namespace zav
