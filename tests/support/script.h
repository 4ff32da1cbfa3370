#pragma once
// The bytes of the wire as the tests write them: the request head the client
// sends, the lines of a scripted server's script, and gzip bodies.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

// The User-Agent line the client sends, naming the version it was built as.
std::string userAgentLine();

// The head of a request as the client sends it, up to its blank line: the
// request line, Host, the lines of `credentials` (libcurl puts an
// Authorization line before User-Agent), User-Agent, Accept-Encoding, and
// then the lines of `after`.
std::string requestHead(std::string_view requestLine, std::string_view host,
                        std::string_view after = "", std::string_view credentials = "");

// Script text that stands for exactly these bytes.
std::string escape(std::string_view bytes);
// Script lines: the head of a 200 reply whose body is chunked, and one chunk
// of that body (an empty one ends it).
std::string chunkedHead();
std::string chunk(std::string_view bytes);
// A whole scripted reply: the status line, the header lines, a Content-Length
// that fits the body, and the body.
std::string reply(std::string_view statusLine, const std::vector<std::string>& headers = {},
                  std::string_view body = "");

// gzip data made piece by piece, as a server streaming compressed text does:
// each piece is flushed, so it decodes before the next exists.
class Gzip {
 public:
  Gzip();
  ~Gzip();
  Gzip(const Gzip&) = delete;
  Gzip& operator=(const Gzip&) = delete;
  std::string piece(std::string_view text);        // flushed, the stream goes on
  std::string finish(std::string_view text = "");  // with the gzip trailer

 private:
  std::string deflate(std::string_view text, int flush);
  struct State;
  std::unique_ptr<State> state_;
};

// text as one whole gzip member.
std::string gzipped(std::string_view text);

}  // namespace e2e
