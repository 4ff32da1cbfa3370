#pragma once
// A push reader of JSON that keeps a few fields of each top-level object and
// skips everything else. It reads a reply body that holds one value, or a
// stream of values that it hands over one at a time, each as soon as its
// last byte has arrived, however the input is cut into pieces.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"

namespace quorvandel::json {

class Reader {
 public:
  // Where a key's value goes. A string field accepts a JSON string or null;
  // a bool field true, false or null. Any other kind under one of these keys
  // fails the value at its first byte.
  using Target = std::variant<std::string*, bool*>;
  struct Field {
    std::string_view key;
    Target target;
  };
  enum class Mode { Body, Stream };

  Reader(Mode mode, std::initializer_list<Field> fields);
  // The reader points into itself while a key is read.
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Consumes bytes from the front of `in`. Returns true as soon as a
  // complete top-level value has been read (the byte that completes it is
  // its closing brace, or the last 'l' of null): `in` then starts at the
  // byte right after it, nothing after it has been looked at, and the
  // targets hold that value's fields. Returns false when all of `in` was
  // consumed without completing a value. Fails at the first byte that
  // cannot continue the JSON, and keeps failing with that error after it.
  Result<bool> feed(std::string_view& in);

  // The end of the input. Stream: fine when it falls between values (white
  // space only since the last value; empty input included); Body: fine when
  // exactly one value was read.
  Result<> finish();

 private:
  enum class State : std::uint8_t {
    Top,
    Value,
    ArrayFirst,
    ObjectFirst,
    ObjectKey,
    Colon,
    AfterValue,
    String,
    Escape,
    Hex,
    Rune,
    Literal,
    Minus,
    Zero,
    Integer,
    Dot,
    Fraction,
    Exponent,
    ExponentSign,
    ExponentDigits,
  };
  // Again: the byte was not taken and goes to the new state.
  enum class Step : std::uint8_t { Next, Again, Done, Failed };

  Step step(unsigned char c);
  Step consume(unsigned char c);
  Step moveTo(State next);
  Step top(unsigned char c);
  Step beginValue(unsigned char c);
  Step beginLiteral(const char* rest);
  Step endValue();
  Step arrayFirst(unsigned char c);
  Step objectKey(unsigned char c);
  Step colon(unsigned char c);
  Step afterValue(unsigned char c);
  Step openContainer(char bracket, State first);
  Step closeContainer();
  Step stringByte(unsigned char c);
  Step endString();
  Step continueRune(unsigned char c);
  Step escape(unsigned char c);
  Step hexDigit(unsigned char c);
  Step number(unsigned char c);

  void resetTargets();
  void beginKey();
  void matchKey();
  std::size_t copyPlain(std::string_view in);
  void put(const char* p, std::size_t n);
  void putRune(char32_t cp);
  void putUnit(char32_t unit);
  void flushHighSurrogate();

  // Each sets the error that the reader keeps failing with from then on.
  Step invalid(std::string what);
  Step unexpectedByte(unsigned char c, const char* where = "");
  Step wrongKind(const Field& field, const char* expected);

  Mode mode_;
  std::vector<Field> fields_;
  std::size_t keyCap_ = 0;

  State state_ = State::Top;
  std::string stack_;      // '{' or '[' for each open container
  std::uint64_t pos_ = 0;  // bytes consumed since the start of the input
  bool sawValue_ = false;
  std::optional<Error> error_;

  std::string key_;  // the current key at the top level, cut at keyCap_
  bool inKey_ = false;
  const Field* field_ = nullptr;  // the field that the next value fills
  std::string* sink_ = nullptr;   // where string bytes go; none when skipped

  const char* literal_ = "";  // the rest of true, false or null
  char32_t unit_ = 0;
  int hexDigits_ = 0;
  char32_t highSurrogate_ = 0;  // waits for the low half of a pair
  char rune_[4] = {};           // a character split across pieces, or a bad one
  std::size_t runeLen_ = 0;
};

// Convenience for a whole body in Body mode: feed everything, then finish.
Result<> decodeBody(std::string_view body, std::initializer_list<Reader::Field> fields);

}  // namespace quorvandel::json
