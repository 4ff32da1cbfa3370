/*
 * Builds the script text a test hands to a scripted server, and the request head the client sends.
 * chunkedHead, chunk and reply return whole script lines, to be joined in sending order, and pass
 * their bytes through escape so that one send line holds them. Gzip output is raw bytes and still
 * needs chunk or reply around it.
 */
#include "support/script.h"

#include <zlib.h>

#include <cstdio>

namespace e2e {

std::string userAgentLine() { return "User-Agent: quorvandel/" QUORVANDEL_VERSION "\r\n"; }

// Lines in `after` and `credentials` must each bring their own \r\n, since both are appended as
// they stand.
std::string requestHead(std::string_view requestLine, std::string_view host, std::string_view after,
                        std::string_view credentials) {
  std::string head(requestLine);
  head.append("\r\nHost: ").append(host).append("\r\n").append(credentials);
  head.append(userAgentLine()).append("Accept-Encoding: gzip\r\n").append(after);
  return head.append("\r\n");
}

std::string escape(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (char c : bytes) {
    // A negative char would index outside kHex; as unsigned, 0xc3 gives digits 12 and 3, written
    // \xc3.
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': text += "\\\\"; break;
      case '\r': text += "\\r"; break;
      case '\n': text += "\\n"; break;
      case '\t': text += "\\t"; break;
      case '\0': text += "\\0"; break;
      default:
        if (byte < 0x20 || byte >= 0x7f) {
          text += "\\x";
          text += kHex[byte >> 4];
          text += kHex[byte & 0xf];
        } else {
          text += c;
        }
    }
  }
  return text;
}

std::string chunkedHead() {
  return "reply\nsend " + escape("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n") + "\n";
}

std::string chunk(std::string_view bytes) {
  char size[16];
  std::snprintf(size, sizeof size, "%zx", bytes.size());
  return "send " + escape(std::string(size) + "\r\n" + std::string(bytes) + "\r\n") + "\n";
}

std::string reply(std::string_view statusLine, const std::vector<std::string>& headers,
                  std::string_view body) {
  std::string bytes = std::string(statusLine) + "\r\n";
  for (const std::string& header : headers) bytes += header + "\r\n";
  // Counts the body before escaping: a body of "a" and a newline is 2, though its script text has
  // 3 characters.
  bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  bytes += body;
  return "reply\nsend " + escape(bytes) + "\n";
}

struct Gzip::State {
  z_stream z{};
};

Gzip::Gzip() : state_(std::make_unique<State>()) {
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  deflateInit2(&state_->z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
}

Gzip::~Gzip() { deflateEnd(&state_->z); }

std::string Gzip::piece(std::string_view text) { return deflate(text, Z_SYNC_FLUSH); }

std::string Gzip::finish(std::string_view text) { return deflate(text, Z_FINISH); }

std::string Gzip::deflate(std::string_view text, int flush) {
  z_stream& z = state_->z;
  // Sized up front because deflate is called once, with no loop for output that did not fit.
  std::string out(deflateBound(&z, text.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  ::deflate(&z, flush);
  out.resize(out.size() - z.avail_out);
  return out;
}

std::string gzipped(std::string_view text) { return Gzip().finish(text); }

}  // namespace e2e
