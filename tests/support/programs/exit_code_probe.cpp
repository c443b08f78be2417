// Tests that skip, fail and pass on purpose, for the check of what a test
// program's exit code tells ctest (run_tests.sh picks them with filters).
#include <gtest/gtest.h>

#include <cstdlib>

#include "run_tests.h"

TEST(Skips, One) { GTEST_SKIP() << "skipped on purpose"; }
TEST(Skips, Two) { GTEST_SKIP() << "skipped on purpose, too"; }
TEST(Fails, One) { FAIL() << "failed on purpose"; }
TEST(FailsThenSkips, One) {
  ADD_FAILURE() << "failed on purpose";
  GTEST_SKIP() << "then skipped";
}
TEST(Passes, One) { SUCCEED(); }
// As a leak report or a crash at exit fails a program whose test skipped.
TEST(SkipsThenFailsAtExit, One) {
  std::atexit([] { std::_Exit(23); });
  GTEST_SKIP() << "skipped, then the program fails as it ends";
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return rvq::test::runTestsForCtest(argv[0]);
}
