// The error report: every subsystem tells the user about failures through
// here, with a level (1 = errors, 2 = file messages). Whether a report is
// shown is decided by the `Error` configuration value; where it is shown is
// decided by the sink the host installs (a message box, or standard error).
#pragma once

#include <cstdarg>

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

}  // namespace zav
