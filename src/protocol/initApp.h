#pragma once
// One-time initialisation of the model, run when the main window first opens.

namespace rvq {

// Builds the option tables, gives every record and byte table its start
// value, builds the message catalogue, sets the transfer start values and
// reads the preferences file. Only the first call of a run does anything.
void initApp();

// Tests only: lets the next initApp() run its body again.
void rearmInitAppForTests();

}  // namespace rvq
