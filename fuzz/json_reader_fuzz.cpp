// The JSON reader on server bytes: a chat reply body read whole, and a chat
// stream read value by value. However the network cuts the bytes, the values
// handed over and the outcome, error message included, must be the same.

#include <charconv>
#include <string>
#include <vector>

#include "base/text.h"
#include "fuzz.h"
#include "json/reader.h"

namespace {

using quorvandel::json::Reader;

bool validUTF8(std::string_view s) {
  while (!s.empty()) {
    quorvandel::Rune r = quorvandel::decodeRune(s);
    if (!r.valid) return false;
    s.remove_prefix(r.len);
  }
  return true;
}

struct Fields {
  std::string text1, text2, text3;
  bool flag = false;
  bool operator==(const Fields&) const = default;
};

// Everything a read came to: each value's fields, where each was handed
// over, and the outcome ("end" or the error's message).
struct Run {
  std::vector<Fields> values;
  std::vector<std::size_t> endsAt;
  std::string outcome;
  bool operator==(const Run&) const = default;
};

// Reads `whole` fed as `pieces`, with the fields of a chat stream (two texts
// and a flag) or of a chat reply (three texts).
Run read(Reader::Mode mode, bool streamFields, const std::vector<std::string_view>& pieces,
         std::string_view whole) {
  Fields f{"stale", "stale", "stale", true};
  Reader reader =
      streamFields
          ? Reader(mode, {{"delta", &f.text1}, {"done", &f.flag}, {"error", &f.text2}})
          : Reader(mode, {{"model", &f.text3}, {"message", &f.text1}, {"error", &f.text2}});
  Run run;
  std::size_t used = 0;
  for (std::string_view piece : pieces) {
    for (;;) {
      const std::size_t before = piece.size();
      auto fed = reader.feed(piece);
      used += before - piece.size();
      if (!fed) {
        run.outcome = fed.error().message();
        return run;
      }
      if (!*fed) {
        FUZZ_CHECK(piece.empty());
        break;
      }
      // A value is handed over on its last byte, and nothing after it has
      // been looked at.
      FUZZ_CHECK(whole[used - 1] == '}' || whole[used - 1] == 'l');
      FUZZ_CHECK(validUTF8(f.text1) && validUTF8(f.text2) && validUTF8(f.text3));
      run.values.push_back(f);
      run.endsAt.push_back(used);
    }
  }
  FUZZ_CHECK_EQ(used, whole.size());
  auto end = reader.finish();
  run.outcome = end ? "end" : end.error().message();
  return run;
}

Run readWhole(Reader::Mode mode, bool streamFields, std::string_view in) {
  return read(mode, streamFields, {in}, in);
}

std::string describe(const Run& r) {
  std::string s;
  for (const Fields& f : r.values)
    s += "{" + fuzz::shown(f.text1) + " " + fuzz::shown(f.text2) + " " + fuzz::shown(f.text3) +
         " " + (f.flag ? "true" : "false") + "} ";
  return s + "then " + fuzz::shown(r.outcome);
}

void checkSame(const Run& whole, const Run& cut) {
  if (!(whole == cut))
    fuzz::broken("the same input cut into pieces reads differently", __FILE__, __LINE__,
                 "  whole: " + describe(whole) + "\n  cut:   " + describe(cut) + "\n");
}

// The byte a syntax error names, or 0 when it names none.
std::size_t failingByte(const std::string& message) {
  for (std::string_view marker : {"at byte ", "(byte "}) {
    std::size_t at = message.rfind(marker);
    if (at == std::string::npos) continue;
    std::size_t n = 0;
    const char* first = message.data() + at + marker.size();
    std::from_chars(first, message.data() + message.size(), n);
    return n;
  }
  return 0;
}

// The reader fails at the first byte that cannot continue the JSON: every
// byte before it was fine, and that byte alone makes the same error.
void checkFailsAtItsByte(Reader::Mode mode, bool streamFields, std::string_view in,
                         const Run& whole) {
  if (whole.outcome == "end") return;
  FUZZ_CHECK(whole.outcome.starts_with("invalid JSON: "));
  std::size_t n = failingByte(whole.outcome);
  if (n == 0) return;  // an ending, not a byte: "input ends inside a value", "no value"
  FUZZ_CHECK(n >= 1 && n <= in.size());
  FUZZ_CHECK_EQ(readWhole(mode, streamFields, in.substr(0, n)).outcome, whole.outcome);
  const Run before = readWhole(mode, streamFields, in.substr(0, n - 1));
  FUZZ_CHECK(failingByte(before.outcome) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::Cut c = fuzz::cut(data, size);
  const std::string_view in = c.payload;

  for (bool streamFields : {true, false}) {
    for (Reader::Mode mode : {Reader::Mode::Stream, Reader::Mode::Body}) {
      const Run whole = readWhole(mode, streamFields, in);
      checkSame(whole, read(mode, streamFields, c.pieces, in));
      checkFailsAtItsByte(mode, streamFields, in, whole);
    }
  }

  // A body is a stream of exactly one value that ends cleanly.
  const Run stream = readWhole(Reader::Mode::Stream, true, in);
  const Run body = readWhole(Reader::Mode::Body, true, in);
  const bool oneValue = stream.outcome == "end" && stream.values.size() == 1;
  FUZZ_CHECK_EQ(body.outcome == "end", oneValue);
  if (oneValue) FUZZ_CHECK(body.values == stream.values);
  return 0;
}
