#pragma once
// The program's entry: the settings in force, the command table, the usage
// text, the error line and the exit status.

#include <string>
#include <string_view>

namespace quorvandel::cli {

// Runs one command line and returns the exit status: 0 success, 1 a failed
// command, 2 no command word.
int run(int argc, const char* const* argv);

// The environment variable's value trimmed, or fallback when that is empty.
std::string envOr(const char* name, std::string_view fallback);

}  // namespace quorvandel::cli
