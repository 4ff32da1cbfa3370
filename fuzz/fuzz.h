#pragma once
// What the fuzz targets share: checks that stop the run with the input kept,
// and the cutting of an input into pieces the way the network may deliver it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/quote.h"

namespace fuzz {

// Bytes quoted as the client's messages show outside text, which a C++
// string literal reads back, so that a report can be pasted into a test.
inline std::string shown(std::string_view s) { return quorvandel::quote(s); }

inline std::string shown(long long n) { return std::to_string(n); }

// A promise of the code under test did not hold. Aborting makes libFuzzer
// save the input that broke it.
[[noreturn]] inline void broken(const char* what, const char* file, int line,
                                const std::string& detail = {}) {
  std::fprintf(stderr, "%s:%d: broken: %s\n%s", file, line, what, detail.c_str());
  std::abort();
}

}  // namespace fuzz

#define FUZZ_CHECK(cond)                                    \
  do {                                                      \
    if (!(cond)) ::fuzz::broken(#cond, __FILE__, __LINE__); \
  } while (0)

#define FUZZ_CHECK_EQ(a, b)                                                                    \
  do {                                                                                         \
    const auto& fuzz_a = (a);                                                                  \
    const auto& fuzz_b = (b);                                                                  \
    if (!(fuzz_a == fuzz_b))                                                                   \
      ::fuzz::broken(                                                                          \
          #a " == " #b, __FILE__, __LINE__,                                                    \
          "  left:  " + ::fuzz::shown(fuzz_a) + "\n  right: " + ::fuzz::shown(fuzz_b) + "\n"); \
  } while (0)

namespace fuzz {

// An input made of a cut plan and a payload. The first byte tells how many
// of the next bytes (0 to 7) describe the cuts; the rest is the payload.
// Piece sizes cycle through those bytes, a 0 giving an empty piece, so that a
// few bytes can cut the payload anywhere; with none, it goes byte by byte.
struct Cut {
  std::string_view payload;
  std::vector<std::string_view> pieces;
};

inline Cut cut(const std::uint8_t* data, std::size_t size) {
  Cut c;
  if (size == 0) return c;
  std::size_t n = std::min<std::size_t>(data[0] % 8, size - 1);
  const std::uint8_t* sizes = data + 1;
  c.payload = {reinterpret_cast<const char*>(data + 1 + n), size - 1 - n};
  bool anyNonZero = false;
  for (std::size_t i = 0; i < n; ++i) anyNonZero |= sizes[i] != 0;
  std::string_view rest = c.payload;
  for (std::size_t i = 0; !rest.empty(); ++i) {
    std::size_t len = anyNonZero ? sizes[i % n] : 1;
    c.pieces.push_back(rest.substr(0, len));
    rest.remove_prefix(c.pieces.back().size());
  }
  return c;
}

}  // namespace fuzz
