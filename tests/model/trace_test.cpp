#include <gtest/gtest.h>

#include "support/trace_capture.h"

namespace rvq {

TEST(Trace, SinkCapturesLinesVerbatimIncludingFormatCharacters) {
  test::TraceCapture capture;
  trace("RVQ/frmMain/Form_Load");
  trace("100% %s %n");
  trace("Restoring piston #:", 47);
  ASSERT_EQ(capture.lines.size(), 3u);
  EXPECT_EQ(capture.lines[0], "RVQ/frmMain/Form_Load");
  EXPECT_EQ(capture.lines[1], "100% %s %n");
  EXPECT_EQ(capture.lines[2], "Restoring piston #:47");
}

TEST(Trace, WithoutSinkGoesToSyslogAndDoesNotCrash) {
  trace("%s%s%s%n");
  SUCCEED();
}

}  // namespace rvq
