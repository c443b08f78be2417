#pragma once
// Character classes of the hex texts the tool reads (messages, queue rows,
// configuration file lines).

namespace rvq {

// Value of a hex digit of either case; -1 for any other character.
constexpr int hexDigitValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// White space: blank, tab, LF, CR, VT, FF.
constexpr bool isBlank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace rvq
