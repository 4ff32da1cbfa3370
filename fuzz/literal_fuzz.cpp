// Settings values and the quoting of outside text in error messages: the
// literal decoder, the converters that never fail, the comment cutter, and
// quote, whose output the literal decoder must read back to the same bytes.

#include <cctype>
#include <charconv>
#include <string>

#include "base/quote.h"
#include "base/text.h"
#include "config/config_internal.h"
#include "config/literal.h"
#include "fuzz.h"

namespace {

using quorvandel::decodeRune;

// The text with each byte that is not part of valid UTF-8 made U+FFFD.
std::string replaceBadBytes(std::string_view s) {
  std::string out;
  while (!s.empty()) {
    auto r = decodeRune(s);
    if (r.valid) {
      out += s.substr(0, r.len);
    } else {
      quorvandel::appendUTF8(out, quorvandel::kReplacement);
    }
    s.remove_prefix(r.len);
  }
  return out;
}

void checkQuote(std::string_view s) {
  const std::string q = quorvandel::quote(s);
  FUZZ_CHECK(q.size() >= 2 && q.front() == '"' && q.back() == '"');
  // One line of valid UTF-8 whatever s holds: no control byte gets through.
  for (std::string_view rest = q; !rest.empty();) {
    auto r = decodeRune(rest);
    FUZZ_CHECK(r.valid);
    FUZZ_CHECK(r.cp >= 0x20 && r.cp != 0x7F && !(r.cp >= 0x80 && r.cp < 0xA0));
    rest.remove_prefix(r.len);
  }
  // Every escape quote writes is one that the settings file reads, so the
  // quoted form of any bytes reads back as those bytes.
  auto back = quorvandel::config::unquote(q);
  FUZZ_CHECK(back.has_value());
  FUZZ_CHECK_EQ(*back, s);
}

void checkUnquote(std::string_view s) {
  auto got = quorvandel::config::unquote(s);
  if (s.size() < 2 || s.front() != s.back()) {
    FUZZ_CHECK(!got);
    return;
  }
  std::string_view body = s.substr(1, s.size() - 2);
  switch (s.front()) {
    case '`': {
      FUZZ_CHECK_EQ(got.has_value(), body.find('`') == std::string_view::npos);
      std::string noCR;
      for (char ch : body)
        if (ch != '\r') noCR += ch;
      if (got) FUZZ_CHECK_EQ(*got, noCR);
      break;
    }
    case '"':
      // Without escapes the text stands for itself, up to the first quote.
      if (body.find('\\') == std::string_view::npos) {
        FUZZ_CHECK_EQ(got.has_value(), body.find('"') == std::string_view::npos);
        if (got) FUZZ_CHECK_EQ(*got, replaceBadBytes(body));
      }
      break;
    case '\'':
      // One character, one escaped byte, or nothing.
      if (got && !got->empty()) {
        auto r = decodeRune(*got);
        FUZZ_CHECK(r.len == got->size());
      }
      break;
    default: FUZZ_CHECK(!got);
  }
}

void checkConverters(std::string_view s) {
  std::string_view v = quorvandel::trim(s);
  bool isTrue = v.size() == 4;
  for (std::size_t i = 0; isTrue && i < 4; ++i)
    isTrue = std::tolower(static_cast<unsigned char>(v[i])) == "true"[i];
  FUZZ_CHECK_EQ(quorvandel::config::mustBool(s), isTrue);

  std::int64_t want = 0;
  std::string_view digits = v;
  if (digits.starts_with('+') || digits.starts_with('-')) digits.remove_prefix(1);
  if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos) {
    std::string number = (v.starts_with('-') ? "-" : "") + std::string(digits);
    if (std::from_chars(number.data(), number.data() + number.size(), want).ec != std::errc())
      want = 0;
  }
  FUZZ_CHECK_EQ(quorvandel::config::mustInt(s), want);

  // The comment cutter keeps a prefix, and cuts only at a "#".
  std::string_view kept = quorvandel::config::stripComment(s);
  FUZZ_CHECK(kept.data() == s.data() && kept.size() <= s.size());
  if (kept.size() < s.size()) FUZZ_CHECK(s[kept.size()] == '#');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view s(reinterpret_cast<const char*>(data), size);
  checkQuote(s);
  checkUnquote(s);
  checkConverters(s);
  return 0;
}
