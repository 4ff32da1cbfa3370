#include "http/host_name.h"

#include <idn2.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "base/quote.h"

namespace quorvandel::http {

namespace {

struct FreeIDN {
  void operator()(char* s) const { idn2_free(s); }
};

bool isASCII(char c) { return static_cast<unsigned char>(c) < 0x80; }

// What a host name may hold by RFC 3986 (unreserved and sub-delims): the
// mapping turns fullwidth forms into ":", "/" or "@", which would name
// another port, path or user.
bool isHostNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) ||
         std::string_view("-._~!$&'()*+,;=").find(c) != std::string_view::npos;
}

}  // namespace

Result<std::string> asciiHostName(std::string_view host) {
  if (std::all_of(host.begin(), host.end(), isASCII)) return std::string(host);
  char* converted = nullptr;
  const int rc = idn2_to_ascii_8z(std::string(host).c_str(), &converted,
                                  IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
  std::unique_ptr<char, FreeIDN> owned(converted);
  if (rc != IDN2_OK) return fail("invalid host name " + quote(host) + ": " + idn2_strerror(rc));
  std::string ascii = converted;
  if (!std::all_of(ascii.begin(), ascii.end(), isHostNameChar))
    return fail("invalid host name " + quote(host) + ": its ASCII form is " + quote(ascii));
  return ascii;
}

}  // namespace quorvandel::http
