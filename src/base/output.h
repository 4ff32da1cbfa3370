#pragma once
// Unbuffered output: every line, and every piece of a streamed answer, goes
// out as one write(2) at once, so standard output and standard error
// interleave exactly in the order they are written.

#include <initializer_list>
#include <string_view>

namespace quorvandel {

constexpr int kStdout = 1;
constexpr int kStderr = 2;

// Writes a then b with one writev(2) call, going on after a partial write.
// False when the descriptor takes no more (a closed pipe, say).
bool writeAll(int fd, std::string_view a, std::string_view b = {});

// The pieces joined with one blank between neighbours, then a line feed.
bool printLine(int fd, std::initializer_list<std::string_view> pieces);

}  // namespace quorvandel
