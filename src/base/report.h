// The error report: every subsystem tells the user about failures through
// here, with a level (1 = errors, 2 = file messages). Whether a report is
// shown is decided by the `Error` configuration value; where it is shown is
// decided by the sink the host installs (a message box, or standard error).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

namespace zav {

// Where shown reports go. Text is cp932, zero-terminated.
struct ReportSink {
  virtual ~ReportSink() = default;
  virtual void show_report(int level, const char* text) = 0;
};

// Report text is formatted into a buffer of this size and cut there.
constexpr int kReportTextSize = 256;

// Writes a report to standard error, UTF-8, as "zav: error (level N): text":
// the default sink's form, which every sink also writes.
void print_report(int level, const char* text);

// Installs the sink; nullptr restores the default (standard error, UTF-8).
void set_report_sink(ReportSink* sink);

// `Error` from the configuration: 0 shows nothing; otherwise levels up to it are shown.
void set_report_threshold(int error_key);
int report_threshold();

// Formats and, if the level passes the threshold, shows a report.
void report(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void vreport(int level, const char* format, va_list args);

// Shows text that is already complete (the collected compile messages, up
// to 8 KiB), filtered by level like report() but neither formatted nor cut.
void report_text(int level, const char* text);

// Warnings (cp932 lines, each ended by a line feed) on standard error,
// whatever `Error` says; they are not errors and change no result.
void warn_text(const char* text);

// ---- English lines ----

// A message's cp932 text (a printf format: %s, %d, %u, %x, %X with flags and
// widths) and its English form with the same conversions in the same order.
// The message tables (.msg files, `@en` lines) generate these.
struct MessageTranslation {
  const char* text;
  const char* english;
};

// Adds a table (kept, not copied); a table added twice counts once.
void add_translations(const MessageTranslation* table, size_t count);

// The English lines for a report: one line per line of `text` that is one of
// the known messages, its arguments (themselves translated when they are
// messages too) put into the English form; "" when no line is known.
std::string english_lines(const char* text);

// Whether LC_ALL, LC_MESSAGES or LANG (the first one set) asks for Japanese;
// elsewhere standard error also gets the English lines.
bool japanese_locale();

}  // namespace zav
