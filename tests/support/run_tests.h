#pragma once
// The end of every test program's main: runs the tests and tells ctest what
// happened through the exit code alone, never through the words printed (a
// program whose tests partly skip and partly fail must count as failed, and
// a leak report at exit after a skipped test too).
//   0   every test run passed (some may have skipped);
//   77  every test run skipped and none failed (SKIP_RETURN_CODE 77);
//   1   anything failed.
// Each skipped test, with its reason, is added as one line to the file named
// by RVQ_SKIP_LOG when that is set, for the summary at the end of a run.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace rvq::test {

inline constexpr int kAllSkipped = 77;

// The reason a skipped test gave, on one line.
inline std::string skipReason(const ::testing::TestResult& result) {
  std::string reason;
  for (int i = 0; i < result.total_part_count(); ++i) {
    const ::testing::TestPartResult& part = result.GetTestPartResult(i);
    if (!part.skipped()) continue;
    if (!reason.empty()) reason += "; ";
    reason += part.message();
  }
  for (char& c : reason)
    if (c == '\n' || c == '\r') c = ' ';
  return reason.empty() ? "(no reason given)" : reason;
}

inline void logSkips(const char* program) {
  const char* path = std::getenv("RVQ_SKIP_LOG");
  if (path == nullptr || *path == '\0') return;
  const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
  if (unit.skipped_test_count() == 0) return;
  std::string name = program;
  name = name.substr(name.find_last_of('/') + 1);
  std::string lines;
  for (int s = 0; s < unit.total_test_suite_count(); ++s) {
    const ::testing::TestSuite& suite = *unit.GetTestSuite(s);
    for (int t = 0; t < suite.total_test_count(); ++t) {
      const ::testing::TestInfo& test = *suite.GetTestInfo(t);
      if (!test.should_run() || !test.result()->Skipped()) continue;
      lines += name + ": " + suite.name() + "." + test.name() + ": " + skipReason(*test.result()) + "\n";
    }
  }
  // One append: the suite's programs run at once and add to the same file.
  if (std::FILE* log = std::fopen(path, "a")) {
    std::fwrite(lines.data(), 1, lines.size(), log);
    std::fclose(log);
  }
}

inline int runTestsForCtest(const char* program) {
  const int failed = RUN_ALL_TESTS();
  logSkips(program);
  if (failed != 0) return 1;
  const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
  const int ran = unit.test_to_run_count();
  if (ran > 0 && unit.skipped_test_count() == ran && unit.failed_test_count() == 0) return kAllSkipped;
  return 0;
}

}  // namespace rvq::test
