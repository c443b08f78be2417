/*
 * Compares one slot of pistonArray field by field with the values a test wants, skipping fields
 * left unset. allFieldsOf turns a whole record into such a set of wanted values. pistonHas checks
 * every wanted field and gathers each mismatch into a single failure message.
 */
#include "support/piston_fields.h"

#include <sstream>
#include <string>

#include "model/modMcuGlobals.h"

namespace rvq::test {

PistonFields allFieldsOf(const pistonInfo& record) {
  return {.group = record.functionGroup(),
          .type = record.functionType(),
          .channel = record.midiChannel(),
          .program = record.programNumber(),
          .msb = record.bankSelMSB,
          .lsb = record.bankSelLSB,
          .msbFlag = record.bankSelMSBFlag,
          .lsbFlag = record.bankSelLSBFlag,
          .programFlag = record.bankSelProgramFlag};
}

namespace {

// Adds a line only when a value is wanted and differs, so an empty stream means the slot matches.
template <class T>
void compare(std::ostringstream& out, const char* field, T got, const std::optional<T>& want) {
  if (want && got != *want) out << "\n  " << field << ": got " << got << ", want " << *want;
}

}  // namespace

::testing::AssertionResult pistonHas(int slot, const PistonFields& want) {
  // The bounds check comes before indexing, so a bad slot fails the assertion instead of reading
  // outside the array.
  if (slot < 0 || slot >= kPistonCount) return ::testing::AssertionFailure() << "no piston slot " << slot;
  const pistonInfo& got = pistonArray[static_cast<std::size_t>(slot)];
  std::ostringstream out;
  // Makes the three flags print as true/false instead of 1/0.
  out << std::boolalpha;
  compare(out, "functionGroup", got.functionGroup(), want.group);
  compare(out, "functionType", got.functionType(), want.type);
  compare(out, "midiChannel", got.midiChannel(), want.channel);
  compare(out, "programNumber", got.programNumber(), want.program);
  compare(out, "bankSelMSB", got.bankSelMSB, want.msb);
  compare(out, "bankSelLSB", got.bankSelLSB, want.lsb);
  compare(out, "bankSelMSBFlag", got.bankSelMSBFlag, want.msbFlag);
  compare(out, "bankSelLSBFlag", got.bankSelLSBFlag, want.lsbFlag);
  compare(out, "bankSelProgramFlag", got.bankSelProgramFlag, want.programFlag);
  const std::string differences = out.str();
  if (differences.empty()) return ::testing::AssertionSuccess();
  // Manual and piston are counted from 1. With kPistonsPerManual pistons per manual, slot 0 is
  // manual 1, piston 1.
  return ::testing::AssertionFailure() << "piston slot " << slot << " (manual " << slot / kPistonsPerManual + 1
                                       << ", piston " << slot % kPistonsPerManual + 1 << ")" << differences;
}

}  // namespace rvq::test
