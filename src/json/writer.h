#pragma once
// Request bodies: compact JSON objects whose members are all text. Writing
// cannot fail, because bytes that are not UTF-8 are replaced on the way out.

#include <initializer_list>
#include <string>
#include <string_view>

namespace quorvandel::json {

// One member of a compact object; text values only.
struct Member {
  std::string_view key;
  std::string_view value;
  bool omitEmpty = false;
};

// {"k":"v",...} in the given order, no white space, no line end; a member
// with omitEmpty and an empty value is left out.
std::string writeObject(std::initializer_list<Member> members);

// Appends s as a JSON string with its quotes. Besides what JSON requires,
// '<', '>', '&', U+2028 and U+2029 are escaped so that the text is safe to
// embed in HTML and JavaScript, and each byte that does not begin a
// well-formed UTF-8 character becomes \ufffd.
void appendString(std::string& out, std::string_view s);

}  // namespace quorvandel::json
