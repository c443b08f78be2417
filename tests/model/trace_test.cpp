#include <gtest/gtest.h>

#include <syslog.h>

#include <cstdarg>
#include <string>
#include <string_view>
#include <vector>

#include "support/trace_capture.h"

// This program's own syslog and openlog: the calls the trace function makes
// land here, so the test sees what the system log would be given.
namespace {
struct SyslogCall {
  int priority;
  std::string format;
  std::string text;  // the argument of a "%s" format
};
struct OpenlogCall {
  std::string ident;
  int option;
  int facility;
};
std::vector<SyslogCall>& syslogCalls() {
  static std::vector<SyslogCall> calls;
  return calls;
}
std::vector<OpenlogCall>& openlogCalls() {
  static std::vector<OpenlogCall> calls;
  return calls;
}
}  // namespace

extern "C" void openlog(const char* ident, int option, int facility) {
  openlogCalls().push_back({ident ? ident : "", option, facility});
}

extern "C" void syslog(int priority, const char* format, ...) {
  std::string text;
  if (std::string_view(format) == "%s") {
    va_list args;
    va_start(args, format);
    text = va_arg(args, const char*);
    va_end(args);
  }
  syslogCalls().push_back({priority, format, text});
}

namespace rvq {

TEST(Trace, SinkCapturesLinesVerbatimIncludingFormatCharacters) {
  syslogCalls().clear();
  test::TraceCapture capture;
  trace("RVQ/frmMain/Form_Load");
  trace("100% %s %n");
  trace("Restoring piston #:", 47);
  ASSERT_EQ(capture.lines.size(), 3u);
  EXPECT_EQ(capture.lines[0], "RVQ/frmMain/Form_Load");
  EXPECT_EQ(capture.lines[1], "100% %s %n");
  EXPECT_EQ(capture.lines[2], "Restoring piston #:47");
  EXPECT_TRUE(syslogCalls().empty());  // a sink takes the lines instead of the system log
}

TEST(Trace, WithoutSinkGoesToSyslogAndDoesNotCrash) {
  { test::TraceCapture gone; }  // a sink that came and went gives the system log back
  syslogCalls().clear();
  trace("%s%s%s%n");
  trace("Restoring piston #:", 47);
  ASSERT_EQ(syslogCalls().size(), 2u);
  for (const SyslogCall& call : syslogCalls()) {
    EXPECT_EQ(call.priority, LOG_DEBUG);
    EXPECT_EQ(call.format, "%s");  // the line is the argument, never the format
  }
  EXPECT_EQ(syslogCalls()[0].text, "%s%s%s%n");
  EXPECT_EQ(syslogCalls()[1].text, "Restoring piston #:47");
  // The log is opened once, under the program's name.
  ASSERT_EQ(openlogCalls().size(), 1u);
  EXPECT_EQ(openlogCalls()[0].ident, "RVQConfig");
  EXPECT_EQ(openlogCalls()[0].option, LOG_PID);
  EXPECT_EQ(openlogCalls()[0].facility, LOG_USER);
}

}  // namespace rvq
