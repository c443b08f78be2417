// Tests that skip, fail and pass on purpose, for the check of what a test
// program's exit code tells ctest (run_tests.sh picks them with filters).
#include <gtest/gtest.h>

#include "run_tests.h"

TEST(Skips, One) { GTEST_SKIP() << "skipped on purpose"; }
TEST(Skips, Two) { GTEST_SKIP() << "skipped on purpose, too"; }
TEST(Fails, One) { FAIL() << "failed on purpose"; }
TEST(FailsThenSkips, One) {
  ADD_FAILURE() << "failed on purpose";
  GTEST_SKIP() << "then skipped";
}
TEST(Passes, One) { SUCCEED(); }

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return rvq::test::runTestsForCtest(argv[0]);
}
