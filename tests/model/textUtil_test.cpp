#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <ostream>
#include <string>

#include "model/textUtil.h"

namespace rvq {
namespace {

struct MidCase {
  std::string text;
  int start;
  int length;
  std::string replacement;
  std::string expected;
};

class MidTest : public ::testing::TestWithParam<MidCase> {};

// A case's name from its fields, e.g. "abcdef_at3_take2_put_XY": gtest would
// print the struct's raw bytes, and a heap address among them.
std::string midWord(const std::string& text) {
  if (text.empty()) return "empty";
  static const char kHex[] = "0123456789ABCDEF";
  std::string word;
  for (unsigned char c : text) {
    if (std::isalnum(c) != 0) {
      word += static_cast<char>(c);
    } else {
      word += std::string("x") + kHex[c >> 4] + kHex[c & 15];
    }
  }
  return word;
}
std::string midNumber(int n) {
  return n < 0 ? "minus" + std::to_string(-static_cast<long long>(n)) : std::to_string(n);
}
std::string midCaseName(const MidCase& c) {
  return midWord(c.text) + "_at" + midNumber(c.start) + "_take" + midNumber(c.length) + "_put_" +
         midWord(c.replacement);
}
// How a failure shows the case.
void PrintTo(const MidCase& c, std::ostream* out) { *out << midCaseName(c); }

TEST_P(MidTest, Patches) {
  const MidCase& c = GetParam();
  std::string text = c.text;
  Mid(text, c.start, c.length, c.replacement);
  EXPECT_EQ(text, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Spans, MidTest,
    ::testing::Values(
        // Same length inside the text: the callers' case.
        MidCase{"abcdef", 3, 2, "XY", "abXYef"},
        MidCase{"abcdef", 1, 1, "Z", "Zbcdef"},
        MidCase{"abcdef", 6, 1, "Z", "abcdeZ"},
        // Shorter replacement closes up, longer one is cut.
        MidCase{"abcdef", 3, 2, "X", "abXef"},
        MidCase{"abcdef", 3, 2, "XYZ", "abXYef"},
        MidCase{"abcdef", 1, 6, "", ""},
        // Past the end: the text ends with the replacement.
        MidCase{"abcdef", 6, 2, "XY", "abcdeXY"},
        MidCase{"abcdef", 7, 1, "X", "abcdefX"},
        MidCase{"abcdef", 9, 1, "X", "abcdefX"},
        MidCase{"", 1, 2, "XY", "XY"},
        // Outside the documented limits: still never outside the text.
        MidCase{"abcdef", 0, 2, "XY", "XYcdef"},
        MidCase{"abcdef", -5, 2, "XY", "XYcdef"},
        MidCase{"abcdef", INT_MIN, 1, "X", "Xbcdef"},
        MidCase{"abcdef", 3, -1, "XY", "abcdef"},
        MidCase{"abcdef", 3, INT_MIN, "XY", "abcdef"},
        MidCase{"abcdef", 3, INT_MAX, "XY", "abXY"},
        MidCase{"abcdef", INT_MAX, INT_MAX, "XY", "abcdefXY"},
        // Bytes, not characters: NUL and high bytes are kept as they are.
        MidCase{std::string("\x00\xff\x10", 3), 2, 1, std::string("\x80", 1), std::string("\x00\x80\x10", 3)}),
    [](const ::testing::TestParamInfo<MidCase>& info) { return midCaseName(info.param); });

}  // namespace
}  // namespace rvq
