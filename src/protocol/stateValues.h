#pragma once
// Values of the operation state `state` and of `organOperation`.
// Builders and the dispatcher move `state` on; the 100 ms sequencer acts on it.
#include <cstdint>

namespace rvq {

// `state`: the step the running unit transfer or file operation has reached.
inline constexpr std::int32_t STATE_IDLE = 0;
inline constexpr std::int32_t STATE_NEXT_KEYBOARD = 1;
inline constexpr std::int32_t STATE_FINISHED = 11;
inline constexpr std::int32_t STATE_SHOW_RESULT = 27;
inline constexpr std::int32_t STATE_WRITE_ACKNOWLEDGED = 28;
inline constexpr std::int32_t STATE_WAIT_GLOBAL_ID = 40;
inline constexpr std::int32_t STATE_WAIT_PROGRAM = 42;
inline constexpr std::int32_t STATE_PARTIAL_PROGRAM = 43;
inline constexpr std::int32_t STATE_GLOBAL_ID_RECEIVED = 44;
inline constexpr std::int32_t STATE_RAISE_QUESTION = 45;
inline constexpr std::int32_t STATE_START_SAVE_SEQUENCE = 61;
inline constexpr std::int32_t STATE_WAIT_TAG = 62;

// `organOperation`: the operation started last (0 before the first one).
// It is never set back when an operation ends.
inline constexpr std::int32_t OP_NONE = 0;
inline constexpr std::int32_t OP_LOAD_ORGAN = 1;
inline constexpr std::int32_t OP_WRITE_CHANGES = 2;
inline constexpr std::int32_t OP_LOAD_FILE = 3;
inline constexpr std::int32_t OP_SAVE_FILE = 4;

}  // namespace rvq
