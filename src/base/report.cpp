#include "report.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "text.h"

namespace zav {
namespace {

struct StderrSink final : ReportSink {
  void show_report(int level, const char* text) override { print_report(level, text); }
};

StderrSink g_stderr_sink;
std::atomic<ReportSink*> g_sink{&g_stderr_sink};
std::atomic<int> g_threshold{0};

}  // namespace

void print_report(int level, const char* text) {
  std::string utf8 = cp932_to_utf8(text);
  if (!utf8.empty() && utf8.back() == '\n') utf8.pop_back();
  std::fprintf(stderr, "zav: error (level %d): %s\n", level, utf8.c_str());
}

void set_report_sink(ReportSink* sink) { g_sink.store(sink ? sink : &g_stderr_sink); }

void set_report_threshold(int error_key) { g_threshold.store(error_key > 0 ? error_key : 0); }

int report_threshold() { return g_threshold.load(); }

void vreport(int level, const char* format, va_list args) {
  int threshold = g_threshold.load(std::memory_order_relaxed);
  if (threshold <= 0 || level > threshold) return;
  char text[kReportTextSize];
  std::vsnprintf(text, sizeof text, format, args);
  g_sink.load()->show_report(level, text);
}

void report_text(int level, const char* text) {
  int threshold = g_threshold.load(std::memory_order_relaxed);
  if (threshold <= 0 || level > threshold) return;
  g_sink.load()->show_report(level, text);
}

void report(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vreport(level, format, args);
  va_end(args);
}

}  // namespace zav
