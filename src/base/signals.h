#pragma once
// Ctrl-C, a kill or a closed terminal window end the program as they end any
// command-line tool, by the signal itself, so the shell reports 130, 143 or
// 129; the terminal is first left with its lines clean.

namespace quorvandel {

// Called once by the entry, before any waiting line or output. A signal that
// the program was started ignoring stays ignored.
void leaveCleanlyOnSignals();

}  // namespace quorvandel
