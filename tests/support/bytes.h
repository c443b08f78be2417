#pragma once
// Byte strings for test literals, one char per byte: from values, from hex
// text ("55 ff 88 ..."), and runs of FF. Parsed here, so expected bytes do not
// depend on the code under test.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace rvq::test {

inline std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

inline std::string bytes(const std::vector<std::uint8_t>& values) { return std::string(values.begin(), values.end()); }

// Hex text, bytes separated by white space.
inline std::string bytes(std::string_view hexText) {
  std::string out;
  std::string token;
  auto flush = [&] {
    if (!token.empty()) out.push_back(static_cast<char>(std::stoi(token, nullptr, 16)));
    token.clear();
  };
  for (char c : hexText) {
    if (std::isspace(static_cast<unsigned char>(c))) flush();
    else token.push_back(c);
  }
  flush();
  return out;
}

inline std::string ffs(std::size_t n) { return std::string(n, '\xFF'); }

}  // namespace rvq::test
