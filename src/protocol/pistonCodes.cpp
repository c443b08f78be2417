/*
 * Both directions walk kPistonCodes in order. Encoding picks the first row that writes the
 * piston's group and holds its value; decoding picks the first row that reads the code bytes. Row
 * order therefore decides each result.
 */
#include "protocol/pistonCodes.h"

namespace rvq {
namespace {

// Clear rows apply only while bankSelProgramFlag is false, and Set rows only while it is true.
bool writes(const PistonCodeRow& row, const pistonInfo& piston) {
  if (row.group != piston.functionGroup() || row.use == CodeUse::ReadOnly) return false;
  if (row.flag == CodeFlag::Any) return true;
  return piston.bankSelProgramFlag == (row.flag == CodeFlag::Set);
}

std::int32_t source(const PistonCodeRow& row, const pistonInfo& piston) {
  switch (row.value) {
    case CodeValue::Type: return piston.functionType();
    case CodeValue::Program: return piston.programNumber();
    case CodeValue::Fixed: break;
  }
  return 0;
}

bool holds(const PistonCodeRow& row, std::int32_t value) {
  return row.value == CodeValue::Fixed || (value >= row.low - row.bias && value <= row.high - row.bias);
}

bool reads(const PistonCodeRow& row, int kind, int second) {
  return row.use != CodeUse::WriteOnly && row.kind == kind && second >= row.low && second <= row.high;
}

std::int32_t param(const PistonCodeRow& row, int second) {
  return row.value == CodeValue::Fixed ? 0 : second - row.bias;
}

}  // namespace

// A writing row whose range does not hold the value is still kept, so the last such row wins when
// none holds. Example: a Program Change on channel 4 with program 6 gives 0x13, 0x05.
PistonCode encodePistonCode(const pistonInfo& piston) {
  const PistonCodeRow* chosen = nullptr;
  for (const PistonCodeRow& row : kPistonCodes) {
    if (!writes(row, piston)) continue;
    chosen = &row;
    if (holds(row, source(row, piston))) break;
  }
  if (chosen == nullptr) return {};
  const std::int32_t value = chosen->value == CodeValue::Fixed ? 0 : source(*chosen, piston);
  return {(piston.midiChannel() + chosen->channelBias) | (chosen->kind << 4), value + chosen->bias};
}

DecodedPiston decodePistonCode(int first, int second) {
  const int kind = first / 16;
  for (const PistonCodeRow& row : kPistonCodes) {
    if (!reads(row, kind, second)) continue;
    // Example: 0x13, 0x05 is kind 1, which the Program Change row reads as channel 3 + 1 = 4 and
    // param 5 + 1 = 6.
    return {row.group, first % 16 - row.channelBias, param(row, second), row.flag == CodeFlag::Set};
  }
  return {};
}

void findAhlbornFunction(std::uint8_t code, std::int32_t& group, std::int32_t& type) {
  for (const PistonCodeRow& row : kPistonCodes) {
    // Skipping kUnassigned stops the kind-0 catch-all row from matching, so a code no other row
    // reads leaves both outputs as they were.
    if (row.group == kUnassigned || !reads(row, kAhlbornKind, code)) continue;
    group = row.group;
    type = param(row, code);
    return;
  }
}

}  // namespace rvq
