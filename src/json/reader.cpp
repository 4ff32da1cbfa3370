#include "json/reader.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "base/text.h"

namespace quorvandel::json {

namespace {

bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

int hexValue(unsigned char c) {
  if (isDigit(c)) return c - '0';
  c |= 0x20;
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Control and non-ASCII bytes are shown escaped, so that a message stays one
// readable line whatever the server sent.
std::string shown(unsigned char c) {
  if (c >= 0x20 && c < 0x7F) return {'\'', static_cast<char>(c), '\''};
  char buf[8];
  std::snprintf(buf, sizeof buf, "'\\x%02x'", c);
  return buf;
}

// The bytes of a string up to its closing quote, or all of in when the quote
// is not there yet. Decoding never makes text longer, except where bad bytes
// are replaced, so this is the room that a kept string needs: sizing it once
// spares copying a large text again and again as it grows.
std::size_t rawLength(std::string_view in) {
  for (auto quote = in.find('"'); quote != std::string_view::npos;
       quote = in.find('"', quote + 1)) {
    std::size_t backslashes = 0;
    while (backslashes < quote && in[quote - 1 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return quote;
  }
  return in.size();
}

}  // namespace

Reader::Reader(Mode mode, std::initializer_list<Field> fields) : mode_(mode), fields_(fields) {
  // One byte more than the longest field key tells every other key from all
  // the fields, so a key of any length costs no more memory than that.
  for (const Field& f : fields_) keyCap_ = std::max(keyCap_, f.key.size() + 1);
  key_.reserve(keyCap_);
}

Result<bool> Reader::feed(std::string_view& in) {
  while (!error_ && !in.empty()) {
    if (state_ == State::String && !highSurrogate_) {
      const std::size_t n = copyPlain(in);
      in.remove_prefix(n);
      pos_ += n;
      if (in.empty()) break;
    }
    const Step s = step(static_cast<unsigned char>(in.front()));
    if (s == Step::Failed) break;
    in.remove_prefix(1);
    ++pos_;
    if (s == Step::Done) return true;
  }
  if (error_) return std::unexpected(*error_);
  return false;
}

Result<> Reader::finish() {
  if (!error_ && state_ != State::Top) fail("input ends inside a value");
  if (!error_ && mode_ == Mode::Body && !sawValue_) fail("no value");
  if (error_) return std::unexpected(*error_);
  return {};
}

Reader::Step Reader::step(unsigned char c) {
  Step s;
  do {
    s = consume(c);
  } while (s == Step::Again);
  return s;
}

Reader::Step Reader::consume(unsigned char c) {
  switch (state_) {
    case State::Top: return top(c);
    case State::Value: return isSpace(c) ? Step::Next : beginValue(c);
    case State::ArrayFirst:
      if (isSpace(c)) return Step::Next;
      if (c == ']') {
        stack_.pop_back();
        return endValue();
      }
      state_ = State::Value;
      return Step::Again;
    case State::ObjectFirst:
      if (c == '}') {
        stack_.pop_back();
        return endValue();
      }
      [[fallthrough]];
    case State::ObjectKey:
      if (isSpace(c)) return Step::Next;
      if (c != '"') return unexpected(c);
      beginKey();
      return Step::Next;
    case State::Colon:
      if (isSpace(c)) return Step::Next;
      if (c != ':') return unexpected(c);
      state_ = State::Value;
      return Step::Next;
    case State::AfterValue:
      if (isSpace(c)) return Step::Next;
      if (c == ',') {
        state_ = stack_.back() == '{' ? State::ObjectKey : State::Value;
        return Step::Next;
      }
      if (c != (stack_.back() == '{' ? '}' : ']')) return unexpected(c);
      stack_.pop_back();
      return endValue();
    case State::String:
      if (c != '\\') flushHighSurrogate();
      if (c == '"') return endString();
      if (c == '\\') {
        state_ = State::Escape;
        return Step::Next;
      }
      if (c < 0x20) return unexpected(c, " in a string");
      if (c < 0x80) {
        const char ascii = static_cast<char>(c);
        put(&ascii, 1);
        return Step::Next;
      }
      rune_[0] = static_cast<char>(c);
      runeLen_ = 1;
      state_ = State::Rune;
      return Step::Next;
    case State::Rune: return continueRune(c);
    case State::Escape: return escape(c);
    case State::Hex: return hexDigit(c);
    case State::Literal:
      if (c != static_cast<unsigned char>(*literal_)) return unexpected(c);
      return *++literal_ ? Step::Next : endValue();
    default: return number(c);
  }
}

Reader::Step Reader::top(unsigned char c) {
  if (isSpace(c)) return Step::Next;
  if (mode_ == Mode::Body && sawValue_) return unexpected(c, " after the value");
  if (c == '{' || c == 'n') {
    resetTargets();
    return beginValue(c);
  }
  if (c == '"' || c == '[' || c == 't' || c == 'f' || c == '-' || isDigit(c)) {
    return fail("the top-level value must be an object or null (byte " + std::to_string(pos_ + 1) +
                ")");
  }
  return unexpected(c);
}

// The kind of a kept field is checked at its first byte, so that nothing of
// a value of the wrong kind is ever stored.
Reader::Step Reader::beginValue(unsigned char c) {
  if (const Field* f = std::exchange(field_, nullptr)) {
    if (auto* text = std::get_if<std::string*>(&f->target)) {
      if (c != '"' && c != 'n') return wrongKind(*f, "a string or null");
      (*text)->clear();  // of a repeated key, the last one wins
      if (c == '"') sink_ = *text;
    } else {
      if (c != 't' && c != 'f' && c != 'n') return wrongKind(*f, "true, false or null");
      *std::get<bool*>(f->target) = c == 't';
    }
  }
  switch (c) {
    case '"': state_ = State::String; break;
    case '{':
      stack_ += '{';
      state_ = State::ObjectFirst;
      break;
    case '[':
      stack_ += '[';
      state_ = State::ArrayFirst;
      break;
    case 't':
      literal_ = "rue";
      state_ = State::Literal;
      break;
    case 'f':
      literal_ = "alse";
      state_ = State::Literal;
      break;
    case 'n':
      literal_ = "ull";
      state_ = State::Literal;
      break;
    case '-': state_ = State::Minus; break;
    case '0': state_ = State::Zero; break;
    default:
      if (c < '1' || c > '9') return unexpected(c);
      state_ = State::Integer;
  }
  return Step::Next;
}

Reader::Step Reader::endValue() {
  if (!stack_.empty()) {
    state_ = State::AfterValue;
    return Step::Next;
  }
  state_ = State::Top;
  sawValue_ = true;
  return Step::Done;
}

void Reader::beginKey() {
  inKey_ = true;
  if (stack_.size() == 1) {
    key_.clear();
    sink_ = &key_;
  }
  state_ = State::String;
}

Reader::Step Reader::endString() {
  const bool key = std::exchange(inKey_, false);
  if (key && sink_ == &key_) matchKey();
  sink_ = nullptr;
  if (!key) return endValue();
  state_ = State::Colon;
  return Step::Next;
}

void Reader::matchKey() {
  field_ = nullptr;
  for (const Field& f : fields_) {
    if (key_ == f.key) {
      field_ = &f;
      return;
    }
  }
}

void Reader::resetTargets() {
  for (const Field& f : fields_) {
    if (auto* text = std::get_if<std::string*>(&f.target)) {
      (*text)->clear();  // keeps the capacity for the next value
    } else {
      *std::get<bool*>(f.target) = false;
    }
  }
}

// The bytes of a string that stand for themselves, taken in one go: long
// text passes here rather than byte by byte through the states.
std::size_t Reader::copyPlain(std::string_view in) {
  std::size_t i = 0;
  while (i < in.size()) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (c < 0x80) {
      if (c < 0x20 || c == '"' || c == '\\') break;
      ++i;
    } else {
      const Rune r = decodeRune(in.substr(i, 4));
      if (!r.valid) break;  // bad, or cut off by the end of this piece
      i += r.len;
    }
  }
  if (sink_ && sink_ != &key_ && sink_->capacity() - sink_->size() < i) {
    sink_->reserve(sink_->size() + rawLength(in));
  }
  put(in.data(), i);
  return i;
}

// A non-ASCII character that could not be taken whole, because it is bad or
// cut off by the end of a piece, waits here byte by byte until it completes
// or can no longer complete: how the input is cut then changes nothing.
Reader::Step Reader::continueRune(unsigned char c) {
  rune_[runeLen_++] = static_cast<char>(c);
  if (decodeRune({rune_, runeLen_}).valid) {
    put(rune_, runeLen_);
    runeLen_ = 0;
    state_ = State::String;
    return Step::Next;
  }
  if (isContinuation(c) && runeLen_ < 4) return Step::Next;
  // The lead byte begins no character, and the continuation bytes after it
  // begin none either: each is one bad byte. c starts afresh.
  for (--runeLen_; runeLen_ > 0; --runeLen_) putRune(kReplacement);
  state_ = State::String;
  return Step::Again;
}

Reader::Step Reader::escape(unsigned char c) {
  if (c == 'u') {
    unit_ = 0;
    hexDigits_ = 0;
    state_ = State::Hex;
    return Step::Next;
  }
  flushHighSurrogate();
  char decoded;
  switch (c) {
    case '"':
    case '\\':
    case '/': decoded = static_cast<char>(c); break;
    case 'b': decoded = '\b'; break;
    case 'f': decoded = '\f'; break;
    case 'n': decoded = '\n'; break;
    case 'r': decoded = '\r'; break;
    case 't': decoded = '\t'; break;
    default: return unexpected(c, " after a backslash");
  }
  put(&decoded, 1);
  state_ = State::String;
  return Step::Next;
}

Reader::Step Reader::hexDigit(unsigned char c) {
  const int digit = hexValue(c);
  if (digit < 0) return unexpected(c, " in a \\u escape");
  unit_ = unit_ << 4 | static_cast<char32_t>(digit);
  if (++hexDigits_ < 4) return Step::Next;
  putUnit(unit_);
  state_ = State::String;
  return Step::Next;
}

// A \u escape holds one UTF-16 unit. A high surrogate waits for the low one
// of the very next escape; a half without its partner becomes U+FFFD.
void Reader::putUnit(char32_t unit) {
  const bool high = unit >= 0xD800 && unit <= 0xDBFF;
  const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
  if (low && highSurrogate_) {
    putRune(0x10000 + ((highSurrogate_ - 0xD800) << 10) + (unit - 0xDC00));
    highSurrogate_ = 0;
    return;
  }
  flushHighSurrogate();
  if (high) {
    highSurrogate_ = unit;
  } else {
    putRune(low ? kReplacement : unit);
  }
}

void Reader::flushHighSurrogate() {
  if (!highSurrogate_) return;
  highSurrogate_ = 0;
  putRune(kReplacement);
}

// The JSON number grammar, byte by byte. A number only stands inside a
// container, so the byte that ends it always comes, and no lookahead is
// needed.
Reader::Step Reader::number(unsigned char c) {
  const bool digit = isDigit(c);
  const bool exponent = c == 'e' || c == 'E';
  switch (state_) {
    case State::Minus:
      if (!digit) return unexpected(c);
      state_ = c == '0' ? State::Zero : State::Integer;
      return Step::Next;
    case State::Zero:
    case State::Integer:
      if (digit && state_ == State::Integer) return Step::Next;
      if (c == '.') {
        state_ = State::Dot;
        return Step::Next;
      }
      if (exponent) {
        state_ = State::Exponent;
        return Step::Next;
      }
      break;
    case State::Dot:
      if (!digit) return unexpected(c);
      state_ = State::Fraction;
      return Step::Next;
    case State::Fraction:
      if (digit) return Step::Next;
      if (exponent) {
        state_ = State::Exponent;
        return Step::Next;
      }
      break;
    case State::Exponent:
      if (c == '+' || c == '-') {
        state_ = State::ExponentSign;
        return Step::Next;
      }
      [[fallthrough]];
    case State::ExponentSign:
      if (!digit) return unexpected(c);
      state_ = State::ExponentDigits;
      return Step::Next;
    default:  // State::ExponentDigits
      if (digit) return Step::Next;
  }
  // The number ended with the byte before c, which belongs to what follows.
  state_ = State::AfterValue;
  return Step::Again;
}

void Reader::put(const char* p, std::size_t n) {
  if (!sink_) return;
  if (sink_ == &key_) n = std::min(n, keyCap_ - key_.size());
  sink_->append(p, n);
}

void Reader::putRune(char32_t cp) {
  char utf8[4];
  put(utf8, encodeUTF8(cp, utf8));
}

Reader::Step Reader::fail(std::string what) {
  error_ = Error("invalid JSON: " + std::move(what));
  return Step::Failed;
}

Reader::Step Reader::unexpected(unsigned char c, const char* where) {
  return fail("unexpected " + shown(c) + where + " at byte " + std::to_string(pos_ + 1));
}

Reader::Step Reader::wrongKind(const Field& field, const char* expected) {
  return fail("\"" + std::string(field.key) + "\" must be " + expected + " (byte " +
              std::to_string(pos_ + 1) + ")");
}

Result<> decodeBody(std::string_view body, std::initializer_list<Reader::Field> fields) {
  Reader reader(Reader::Mode::Body, fields);
  while (!body.empty()) {
    if (auto fed = reader.feed(body); !fed) return std::unexpected(fed.error());
  }
  return reader.finish();
}

}  // namespace quorvandel::json
