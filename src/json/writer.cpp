#include "json/writer.h"

#include "base/text.h"

namespace quorvandel::json {

namespace {

void appendHexEscape(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u00";
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

void appendASCII(std::string& out, unsigned char c) {
  switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    case '<':
    case '>':
    case '&': appendHexEscape(out, c); break;
    default:
      if (c < 0x20) {
        appendHexEscape(out, c);
      } else {
        out += static_cast<char>(c);
      }
  }
}

}  // namespace

void appendString(std::string& out, std::string_view s) {
  out += '"';
  while (!s.empty()) {
    const auto c = static_cast<unsigned char>(s.front());
    if (c < 0x80) {
      appendASCII(out, c);
      s.remove_prefix(1);
      continue;
    }
    // An ill-formed sequence decodes one byte at a time, so each bad byte
    // gets a replacement of its own.
    const Rune r = decodeRune(s);
    if (!r.valid) {
      out += "\\ufffd";
    } else if (r.cp == 0x2028) {
      out += "\\u2028";
    } else if (r.cp == 0x2029) {
      out += "\\u2029";
    } else {
      out.append(s.substr(0, r.len));
    }
    s.remove_prefix(r.len);
  }
  out += '"';
}

std::string writeObject(std::initializer_list<Member> members) {
  std::string out = "{";
  for (const Member& m : members) {
    if (m.omitEmpty && m.value.empty()) continue;
    if (out.size() > 1) out += ',';
    appendString(out, m.key);
    out += ':';
    appendString(out, m.value);
  }
  out += '}';
  return out;
}

}  // namespace quorvandel::json
