#pragma once
// The program's entry: the settings in force, the command table, the usage
// text, the error line and the exit status.

namespace quorvandel::cli {

// Runs one command line and returns the exit status: 0 success, 1 a failed
// command, 2 no command word.
int run(int argc, const char* const* argv);

}  // namespace quorvandel::cli
