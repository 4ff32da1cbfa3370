#pragma once
// The system calls that the client never makes once it has started, and
// that would reach past what Landlock holds: they fail with EPERM from then
// on, and every other call stays allowed. Landlock keeps to files, TCP ports,
// abstract sockets and signals; a terminal's input, a Unix socket at a path,
// the metadata of the user's files, the keyrings, a port that listen picks,
// UDP, a program in memory, namespaces and the kernel's other back doors
// are the filter's, and so is everything where there is no Landlock.

namespace quorvandel {

// Installs the filter on every thread of the process for the rest of its
// life; false when it could not be, which leaves the process as it was.
// The process must have no new privileges, or the right to filter without.
bool filterSystemCalls();

}  // namespace quorvandel
