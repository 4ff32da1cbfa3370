#include "json/reader.h"

#include <algorithm>
#include <utility>

#include "base/quote.h"
#include "base/text.h"

namespace quorvandel::json {

namespace {

bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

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
  if (!error_ && state_ != State::Top) invalid("input ends inside a value");
  if (!error_ && mode_ == Mode::Body && !sawValue_) invalid("no value");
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
    case State::ArrayFirst: return arrayFirst(c);
    case State::ObjectFirst:
    case State::ObjectKey: return objectKey(c);
    case State::Colon: return colon(c);
    case State::AfterValue: return afterValue(c);
    case State::String: return stringByte(c);
    case State::Rune: return continueRune(c);
    case State::Escape: return escape(c);
    case State::Hex: return hexDigit(c);
    case State::Literal:
      if (c != static_cast<unsigned char>(*literal_)) return unexpectedByte(c);
      return *++literal_ ? Step::Next : endValue();
    default: return number(c);
  }
}

Reader::Step Reader::moveTo(State next) {
  state_ = next;
  return Step::Next;
}

Reader::Step Reader::arrayFirst(unsigned char c) {
  if (isSpace(c)) return Step::Next;
  if (c == ']') return closeContainer();
  state_ = State::Value;
  return Step::Again;
}

// The opening quote of a key, or, right after the brace, the end of an empty
// object.
Reader::Step Reader::objectKey(unsigned char c) {
  if (isSpace(c)) return Step::Next;
  if (c == '}' && state_ == State::ObjectFirst) return closeContainer();
  if (c != '"') return unexpectedByte(c);
  beginKey();
  return Step::Next;
}

Reader::Step Reader::colon(unsigned char c) {
  if (isSpace(c)) return Step::Next;
  if (c != ':') return unexpectedByte(c);
  return moveTo(State::Value);
}

Reader::Step Reader::afterValue(unsigned char c) {
  if (isSpace(c)) return Step::Next;
  const bool object = stack_.back() == '{';
  if (c == ',') return moveTo(object ? State::ObjectKey : State::Value);
  if (c != (object ? '}' : ']')) return unexpectedByte(c);
  return closeContainer();
}

Reader::Step Reader::openContainer(char bracket, State first) {
  stack_ += bracket;
  return moveTo(first);
}

Reader::Step Reader::closeContainer() {
  stack_.pop_back();
  return endValue();
}

// A byte of a string taken on its own: copyPlain leaves the closing quote,
// backslashes, control bytes and characters that are bad or cut off to this,
// and every byte while a high surrogate waits for its partner.
Reader::Step Reader::stringByte(unsigned char c) {
  if (c != '\\') flushHighSurrogate();
  if (c == '"') return endString();
  if (c == '\\') return moveTo(State::Escape);
  if (c < 0x20) return unexpectedByte(c, " in a string");
  if (c < 0x80) {
    const char ascii = static_cast<char>(c);
    put(&ascii, 1);
    return Step::Next;
  }
  rune_[0] = static_cast<char>(c);
  runeLen_ = 1;
  return moveTo(State::Rune);
}

Reader::Step Reader::top(unsigned char c) {
  if (isSpace(c)) return Step::Next;
  if (mode_ == Mode::Body && sawValue_) return unexpectedByte(c, " after the value");
  if (c == '{' || c == 'n') {
    resetTargets();
    return beginValue(c);
  }
  if (c == '"' || c == '[' || c == 't' || c == 'f' || c == '-' || isDigit(c)) {
    return invalid("the top-level value must be an object or null (byte " +
                   std::to_string(pos_ + 1) + ")");
  }
  return unexpectedByte(c);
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
    case '"': return moveTo(State::String);
    case '{': return openContainer('{', State::ObjectFirst);
    case '[': return openContainer('[', State::ArrayFirst);
    case 't': return beginLiteral("rue");
    case 'f': return beginLiteral("alse");
    case 'n': return beginLiteral("ull");
    case '-': return moveTo(State::Minus);
    case '0': return moveTo(State::Zero);
    default:
      if (c < '1' || c > '9') return unexpectedByte(c);
      return moveTo(State::Integer);
  }
}

// The rest of true, false or null after its first byte.
Reader::Step Reader::beginLiteral(const char* rest) {
  literal_ = rest;
  return moveTo(State::Literal);
}

Reader::Step Reader::endValue() {
  if (!stack_.empty()) return moveTo(State::AfterValue);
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
  return moveTo(State::Colon);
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
    return moveTo(State::String);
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
    return moveTo(State::Hex);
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
    default: return unexpectedByte(c, " after a backslash");
  }
  put(&decoded, 1);
  return moveTo(State::String);
}

Reader::Step Reader::hexDigit(unsigned char c) {
  const int digit = hexValue(static_cast<char>(c));
  if (digit < 0) return unexpectedByte(c, " in a \\u escape");
  unit_ = unit_ << 4 | static_cast<char32_t>(digit);
  if (++hexDigits_ < 4) return Step::Next;
  putUnit(unit_);
  return moveTo(State::String);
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
      if (!digit) return unexpectedByte(c);
      return moveTo(c == '0' ? State::Zero : State::Integer);
    case State::Integer:
      if (digit) return Step::Next;
      [[fallthrough]];
    case State::Zero:
      if (c == '.') return moveTo(State::Dot);
      if (exponent) return moveTo(State::Exponent);
      break;
    case State::Dot:
      if (!digit) return unexpectedByte(c);
      return moveTo(State::Fraction);
    case State::Fraction:
      if (digit) return Step::Next;
      if (exponent) return moveTo(State::Exponent);
      break;
    case State::Exponent:
      if (c == '+' || c == '-') return moveTo(State::ExponentSign);
      [[fallthrough]];
    case State::ExponentSign:
      if (!digit) return unexpectedByte(c);
      return moveTo(State::ExponentDigits);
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

Reader::Step Reader::invalid(std::string what) {
  error_ = Error("invalid JSON: " + std::move(what));
  return Step::Failed;
}

Reader::Step Reader::unexpectedByte(unsigned char c, const char* where) {
  // Control and non-ASCII bytes are shown escaped, so that a message stays one
  // readable line whatever the server sent.
  return invalid("unexpected '" + shownByte(c) + "'" + where + " at byte " +
                 std::to_string(pos_ + 1));
}

Reader::Step Reader::wrongKind(const Field& field, const char* expected) {
  return invalid("\"" + std::string(field.key) + "\" must be " + expected + " (byte " +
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
