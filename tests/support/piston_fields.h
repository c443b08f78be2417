#pragma once
// One comparison of a piston record with what a test wants. A failure names
// the piston (its slot, manual and number) and, for each field that differs,
// what the record holds and what was wanted.
#include <gtest/gtest.h>

#include <optional>

#include "model/records.h"

namespace rvq::test {

// The fields a test wants; a field left empty is not compared.
struct PistonFields {
  std::optional<int> group = {}, type = {}, channel = {}, program = {}, msb = {}, lsb = {};
  std::optional<bool> msbFlag = {}, lsbFlag = {}, programFlag = {};
};

// Every field of `record`.
PistonFields allFieldsOf(const pistonInfo& record);

// pistonArray[slot] against `want`, for EXPECT_TRUE.
::testing::AssertionResult pistonHas(int slot, const PistonFields& want);

// pistonArray[slot] against the whole record `want`.
inline ::testing::AssertionResult pistonIs(int slot, const pistonInfo& want) {
  return pistonHas(slot, allFieldsOf(want));
}

}  // namespace rvq::test
