#pragma once
// The first line of a reply. libcurl accepts lines a careful client should
// refuse (a tab after the code, a lower-case protocol name), so the client
// reads the code and the status text from the raw line itself.

#include <string>
#include <string_view>

#include "base/error.h"

namespace quorvandel::http {

struct Status {
  int code = 0;
  std::string text;  // "404 Not Found": the code and the reason phrase
};

// line is one status line without its line end. An HTTP/1.x line keeps its
// reason phrase byte for byte. An HTTP/2 reply carries none: libcurl writes
// its line as "HTTP/2", the code and a blank, and the standard phrase of the
// code stands in (a code without one gives the code and a blank). HTTP/2 is
// spoken only over TLS, so overTLS says whether such a line can be one.
Result<Status> parseStatusLine(std::string_view line, bool overTLS);

// The standard reason phrase of a status code, or "" when it has none.
// Exported for the status line's fuzz target, which checks an HTTP/2 line's
// text against it; the program itself uses it only through parseStatusLine.
std::string_view reasonPhrase(int code);

}  // namespace quorvandel::http
