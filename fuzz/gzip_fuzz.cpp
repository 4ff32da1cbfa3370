// The gzip decoder on reply bodies. Whole or in pieces, the same bytes must
// decode to the same text and the same outcome; whatever is compressed must
// come back unchanged; and a compressed body cut short must never pass for a
// whole one.

#include <zlib.h>

#include <string>
#include <vector>

#include "fuzz.h"
#include "http/gzip.h"

namespace {

using quorvandel::http::GzipDecoder;

struct Decoded {
  std::string out;
  std::string outcome;  // "ok" or the error's message
  bool operator==(const Decoded&) const = default;
};

Decoded decode(const std::vector<std::string_view>& pieces) {
  GzipDecoder d;
  quorvandel::Buffer out;
  Decoded got;
  for (std::string_view piece : pieces) {
    if (auto fed = d.feed(piece, out); !fed) {
      got.out = out.view();
      got.outcome = fed.error().message();
      return got;
    }
  }
  auto end = d.finish();
  got.out = out.view();
  got.outcome = end ? "ok" : end.error().message();
  return got;
}

std::string gzipped(std::string_view text, int level) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  std::string out(deflateBound(&z, text.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

void checkSame(const Decoded& whole, const Decoded& cut) {
  FUZZ_CHECK_EQ(whole.outcome, cut.outcome);
  FUZZ_CHECK_EQ(whole.out, cut.out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::Cut c = fuzz::cut(data, size);

  // The input as a body off the network.
  checkSame(decode({c.payload}), decode(c.pieces));

  // The input as the text a server compressed, in one member and in two.
  const int level = static_cast<int>(c.payload.size() % 10);
  const std::string one = gzipped(c.payload, level);
  const std::string_view half = c.payload.substr(0, c.payload.size() / 2);
  const std::string two = gzipped(half, level) + gzipped(c.payload.substr(half.size()), 9 - level);
  for (const std::string& body : {one, two}) {
    const Decoded whole = decode({body});
    FUZZ_CHECK_EQ(whole.outcome, "ok");
    FUZZ_CHECK_EQ(whole.out, c.payload);
    // The same cut plan over the compressed bytes.
    std::vector<std::string_view> pieces;
    std::string_view rest = body;
    for (std::size_t i = 0; !rest.empty(); ++i) {
      std::size_t len = c.pieces.empty()
                            ? rest.size()
                            : std::max<std::size_t>(c.pieces[i % c.pieces.size()].size(), 1);
      pieces.push_back(rest.substr(0, len));
      rest.remove_prefix(pieces.back().size());
    }
    checkSame(whole, decode(pieces));
  }

  // A member cut short of its end fails, wherever it is cut.
  for (std::size_t end = 0, i = 0; i < std::min<std::size_t>(c.pieces.size(), 8); ++i) {
    end += c.pieces[i].size();
    if (end == 0 || end >= one.size()) continue;
    FUZZ_CHECK(decode({std::string_view(one).substr(0, end)}).outcome != "ok");
  }
  return 0;
}
