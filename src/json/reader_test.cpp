/*
 * Checks the JSON reader from outside by comparing what it hands over, and where it stops, with
 * tables of inputs. Stream cases pass through checkStream, which reads the input whole with
 * readStream, compares values and outcome with the table, then reads it again under other cuts and
 * demands an identical Run. Body cases go through decodeBody in one call. The last tests drive a
 * Reader by hand to check where feed leaves its view, that a failure sticks, that a field's memory
 * is reused and that deep nesting works.
 */
#include "json/reader.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace quorvandel::json {
namespace {

using namespace std::string_literals;

// The fields of one value of a stream, as a chat keeps them.
struct Chunk {
  // The defaults are what the reader leaves in its targets for a field that is absent or null, so
  // {} in a table stands for the value of null or of an empty object, and {"a"} for one with only
  // delta set.
  Chunk(std::string d = "", bool dn = false, std::string e = "")
      : delta(std::move(d)), done(dn), error(std::move(e)) {}
  std::string delta;
  bool done;
  std::string error;
  bool operator==(const Chunk&) const = default;
};

// What reading a whole stream came to: the values, the byte after which each
// was handed over, and "end" or the reader's error.
struct Run {
  std::vector<Chunk> values;
  // Runs parallel to values, counted from the start of the stream: null{"delta":"a"} gives 4 and
  // 17, as null takes 4 bytes and the object 13.
  std::vector<std::size_t> handedOverAt;
  std::string outcome;
  // Bytes the reader took in all. A rejected byte is not taken, so an error at byte 15 leaves 14
  // here.
  std::size_t used = 0;
  bool operator==(const Run&) const = default;
};

// Found by GoogleTest when a comparison fails. PrintToString quotes and escapes the text, which
// keeps control bytes in delta or error visible.
std::ostream& operator<<(std::ostream& os, const Chunk& c) {
  return os << "{delta=" << testing::PrintToString(c.delta) << " done=" << c.done
            << " error=" << testing::PrintToString(c.error) << "}";
}

std::ostream& operator<<(std::ostream& os, const Run& r) {
  os << testing::PrintToString(r.values) << " at " << testing::PrintToString(r.handedOverAt)
     << " then " << r.outcome << " after " << r.used << " bytes";
  return os;
}

// Reads every value of the stream, cut into pieces at `cuts`, to its end or
// to the reader's error.
Run readStream(std::string_view input, const std::vector<std::size_t>& cuts) {
  // All three targets start with content that no value has set, so a first value of null passes
  // only if the reader resets them itself.
  std::string delta = "stale", error = "stale";
  bool done = true;
  // The reader writes through these pointers, so the locals must live as long as it does, and each
  // new value overwrites the one before.
  Reader reader(Reader::Mode::Stream, {{"delta", &delta}, {"done", &done}, {"error", &error}});
  Run run;
  std::size_t start = 0;
  // One round more than there are cuts, the last one running to the end of the input: cuts {5} on
  // 13 bytes give bytes 0 to 4 and 5 to 12, and no cuts give one piece. The cuts must ascend and
  // stay within the input, or end - start would wrap around.
  for (std::size_t i = 0; i <= cuts.size(); ++i) {
    const std::size_t end = i < cuts.size() ? cuts[i] : input.size();
    std::string_view piece = input.substr(start, end - start);
    start = end;
    // A piece may complete several values, and feed returns after each, so it is called until it
    // reports false, which means that the piece is used up. A piece that ends exactly with a value
    // gets one more call, on an empty view.
    for (;;) {
      const std::size_t before = piece.size();
      auto fed = reader.feed(piece);
      // Counted before the error is looked at, because a failing call may already have taken good
      // bytes from the piece.
      run.used += before - piece.size();
      if (!fed) {
        run.outcome = fed.error().message();
        return run;
      }
      if (!*fed) break;
      // Copied now, since the first byte of the next value clears the targets.
      run.values.emplace_back(delta, done, error);
      run.handedOverAt.push_back(run.used);
    }
  }
  // Reached only without an error so far; in Stream mode it can still report input that stops
  // inside a value.
  auto finished = reader.finish();
  run.outcome = finished ? "end" : finished.error().message();
  return run;
}

struct StreamCase {
  // A std::string rather than a char pointer, so that a case may hold a zero byte, as "{}\0{}"s
  // does with its 5 bytes.
  std::string in;
  std::vector<Chunk> values;
  std::string outcome;
};

// Every case is also read byte by byte and cut in two at every position,
// which must change nothing, not even an error's byte offset.
void checkStream(const StreamCase& c) {
  SCOPED_TRACE(testing::PrintToString(c.in));
  // The uncut run is checked against the table and then serves as the reference for the cut ones.
  // That also compares handedOverAt and used, which the table does not list.
  const Run whole = readStream(c.in, {});
  EXPECT_EQ(whole.values, c.values);
  EXPECT_EQ(whole.outcome, c.outcome);
  std::vector<std::size_t> everyByte;
  // Starts at 1 and stops before the size, so no piece is empty. Input of 0 or 1 byte gets no
  // cuts, and the final comparison then just repeats the whole read.
  for (std::size_t k = 1; k < c.in.size(); ++k) {
    everyByte.push_back(k);
    EXPECT_EQ(readStream(c.in, {k}), whole) << "cut at " << k;
  }
  EXPECT_EQ(readStream(c.in, everyByte), whole) << "byte by byte";
}

// Numbers such as 1e400 pass because they are only checked against the grammar, never converted.
// The near-miss keys test the cut of long keys: the longest field key has 5 bytes, so 6 are kept,
// and deltaX stays different from delta, which it would equal if cut at 5.
TEST(StreamReader, ValuesAndEndings) {
  const StreamCase cases[] = {
      {R"({"delta":"a"}{"delta":"b"})", {{"a"}, {"b"}}, "end"},
      {R"({"delta":"a"})"
       "\n"
       R"({"delta":"b"})"
       "\r\n"
       R"({"done":true})"
       "\n"
       R"({"error":"after done"})",
       {{"a"}, {"b"}, {"", true}, {"", false, "after done"}},
       "end"},
      {R"(null{"delta":"a"})", {{}, {"a"}}, "end"},
      {R"(null {} {"other":[1,{"x":"y"}]})"
       "\n"
       R"({"delta":"z"})",
       {{}, {}, {}, {"z"}},
       "end"},
      // done and error are fields like any other: the reader reads on
      {R"({"done":true}{"delta":"a"})", {{"", true}, {"a"}}, "end"},
      {R"({"delta":"a"}{"error":"boom","delta":"b"}{"delta":"c"})",
       {{"a"}, {"b", false, "boom"}, {"c"}},
       "end"},
      // nothing carries over from one value to the next
      {R"({"delta":"a","done":false,"error":""}{}null{"done":false})", {{"a"}, {}, {}, {}}, "end"},
      {R"({"delta":null,"done":null,"error":null}{"delta":""})", {{}, {}}, "end"},
      {R"({"model":"m","message":"Hello"})", {{}}, "end"},
      {"{\"delta\":\"a\"}\n \t\r\n", {{"a"}}, "end"},
      {"", {}, "end"},
      {" \n\t\r", {}, "end"},
      {"\n{ \"delta\" :\t\"a\" ,\r\n\"x\" : [ 1 , { } ] }\n", {{"a"}}, "end"},
      // keys: escapes resolved, letter case kept, the last of a repeated key wins
      {R"({"delt\u0061":"a","DELTA":"b","deltaX":"c","delt":"d","errors":"e"})", {{"a"}}, "end"},
      {R"({"delta":"a","delta":"b"}{"delta":"a","delta":null}{"done":true,"done":false})",
       {{"b"}, {}, {}},
       "end"},
      // only the keys of the top-level object count
      {R"({"x":{"delta":"no","done":true},"y":[{"error":"no"}],"delta":"a"})", {{"a"}}, "end"},
      // skipped values are checked, whatever they hold
      {R"({"a":1e400,"b":-1.25e-400,"c":123456789012345678901,"delta":"a"})", {{"a"}}, "end"},
      {R"({"n":[0,-0,0.5,-0.0e0,1E+2,1e-2,2E9,10,-12.5E-07],"delta":"a"})", {{"a"}}, "end"},
      {R"({"x":{"b":[true,false,null,{},[],[[]],{"c":"\"\\\/\b\f\n\r\t\u0041\ud800 )"
       "\xff"
       R"("}]},"delta":"a"})",
       {{"a"}},
       "end"},
  };
  for (const auto& c : cases) checkStream(c);
}

// Offsets count from 1 over the whole stream, not per value: after the 13 bytes of {"delta":"a"} a
// comma is byte 14. Values completed before the error are still expected, but one in progress is
// not handed over, even if its delta was already stored. In {"x":01} the zero ends the number, so
// the 1 at byte 7 is refused as a byte after a value.
TEST(StreamReader, Failures) {
  const StreamCase cases[] = {
      {"{\"delta\":\"a\"}\ndata: {}", {{"a"}}, "invalid JSON: unexpected 'd' at byte 15"},
      {R"({"delta":"a","done":true}garbage)",
       {{"a", true}},
       "invalid JSON: unexpected 'g' at byte 26"},
      {R"({"delta":"a"},{"delta":"b"})", {{"a"}}, "invalid JSON: unexpected ',' at byte 14"},
      {"{\"delta\":\"a\"}\n{\"delta\":\"b", {{"a"}}, "invalid JSON: input ends inside a value"},
      {R"({"delta":"a"}{)", {{"a"}}, "invalid JSON: input ends inside a value"},
      {R"({"delta":"a"}"abc)",
       {{"a"}},
       "invalid JSON: the top-level value must be an object or null (byte 14)"},
      // JSON white space is blank, tab, line feed and carriage return only
      {"{\"delta\":\"a\"}\f", {{"a"}}, "invalid JSON: unexpected '\\x0c' at byte 14"},
      {"{\"delta\":\"a\"}\v", {{"a"}}, "invalid JSON: unexpected '\\x0b' at byte 14"},
      {"{}\0{}"s, {{}}, "invalid JSON: unexpected '\\x00' at byte 3"},
      {"\xef\xbb\xbf{}", {}, "invalid JSON: unexpected '\\xef' at byte 1"},
      // the kept keys hold only their own kinds, checked at the first byte
      {R"({"delta":1})", {}, R"(invalid JSON: "delta" must be a string or null (byte 10))"},
      {R"({"delta":[]})", {}, R"(invalid JSON: "delta" must be a string or null (byte 10))"},
      {R"({"delta" : true})", {}, R"(invalid JSON: "delta" must be a string or null (byte 12))"},
      {R"({"error":{}})", {}, R"(invalid JSON: "error" must be a string or null (byte 10))"},
      {R"({"done":"true"})", {}, R"(invalid JSON: "done" must be true, false or null (byte 9))"},
      {R"({"delta":"a","done":"true"})",
       {},
       R"(invalid JSON: "done" must be true, false or null (byte 21))"},
      {R"({"done":0})", {}, R"(invalid JSON: "done" must be true, false or null (byte 9))"},
      // the top level holds objects and null only
      {R"("x")", {}, "invalid JSON: the top-level value must be an object or null (byte 1)"},
      {"1", {}, "invalid JSON: the top-level value must be an object or null (byte 1)"},
      {"-1", {}, "invalid JSON: the top-level value must be an object or null (byte 1)"},
      {"true", {}, "invalid JSON: the top-level value must be an object or null (byte 1)"},
      {"false", {}, "invalid JSON: the top-level value must be an object or null (byte 1)"},
      {R"([{"delta":"a"}])",
       {},
       "invalid JSON: the top-level value must be an object or null (byte 1)"},
      {"}", {}, "invalid JSON: unexpected '}' at byte 1"},
      {"nul", {}, "invalid JSON: input ends inside a value"},
      {"nulL", {}, "invalid JSON: unexpected 'L' at byte 4"},
      // skipped values follow the whole grammar
      {R"({"x":01})", {}, "invalid JSON: unexpected '1' at byte 7"},
      {R"({"x":1.})", {}, "invalid JSON: unexpected '}' at byte 8"},
      {R"({"x":-})", {}, "invalid JSON: unexpected '}' at byte 7"},
      {R"({"x":+1})", {}, "invalid JSON: unexpected '+' at byte 6"},
      {R"({"x":.5})", {}, "invalid JSON: unexpected '.' at byte 6"},
      {R"({"x":1e})", {}, "invalid JSON: unexpected '}' at byte 8"},
      {R"({"x":1e+})", {}, "invalid JSON: unexpected '}' at byte 9"},
      {R"({"x":tru})", {}, "invalid JSON: unexpected '}' at byte 9"},
      {R"({"x":True})", {}, "invalid JSON: unexpected 'T' at byte 6"},
      {R"({"x":NaN})", {}, "invalid JSON: unexpected 'N' at byte 6"},
      {R"({"x":[1,]})", {}, "invalid JSON: unexpected ']' at byte 9"},
      {R"({"x":1,})", {}, "invalid JSON: unexpected '}' at byte 8"},
      {R"({'x':1})", {}, "invalid JSON: unexpected ''' at byte 2"},
      {R"({"x":1/*c*/})", {}, "invalid JSON: unexpected '/' at byte 7"},
      {R"({"x":1 "y":2})", {}, "invalid JSON: unexpected '\"' at byte 8"},
      {R"({"x" 1})", {}, "invalid JSON: unexpected '1' at byte 6"},
      {R"({"x":[1})", {}, "invalid JSON: unexpected '}' at byte 8"},
      {R"({"x":{]})", {}, "invalid JSON: unexpected ']' at byte 7"},
      {R"({"x":"\q"})", {}, "invalid JSON: unexpected 'q' after a backslash at byte 8"},
      {R"({"x":"\u12G4"})", {}, "invalid JSON: unexpected 'G' in a \\u escape at byte 11"},
      {"{\"x\":\"a\nb\"}", {}, "invalid JSON: unexpected '\\x0a' in a string at byte 8"},
      {"{\"delta\":\"\x1f\"}", {}, "invalid JSON: unexpected '\\x1f' in a string at byte 11"},
      {R"({"x":12)", {}, "invalid JSON: input ends inside a value"},
      {R"({"x":"abc)", {}, "invalid JSON: input ends inside a value"},
  };
  for (const auto& c : cases) checkStream(c);
}

// JSON string literals and what they decode to, the same under every key
// that keeps text, in a stream and in a body.
const struct StringCase {
  // The literal with its quotes, as it stands in the JSON. Raw literals leave escapes for the
  // reader to resolve, while ill-formed bytes need ordinary literals, where the compiler turns
  // \xff into one byte.
  std::string literal;
  std::string want;
} kStrings[] = {
    {R"("")", ""},
    {R"("plain")", "plain"},
    {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
    {R"("a\u0000b")", "a\0b"s},
    {"\"\x7f\"", "\x7f"},
    {"\"é€😀\U0010FFFF\"", "é€😀\U0010FFFF"},
    {R"("\u00e9\u20AC\uD83D\uDE00")", "é€😀"},
    {R"("\uDBFF\uDFFF")", "\U0010FFFF"},  // the last pair
    // each byte of ill-formed UTF-8 becomes U+FFFD
    {"\"a\xff"
     "b\"",
     "a\uFFFDb"},
    {"\"\xe2\x82x\"", "\uFFFD\uFFFDx"},
    {"\"\xed\xa0\x80\"", "\uFFFD\uFFFD\uFFFD"},
    {"\"\xc0\xaf\"", "\uFFFD\uFFFD"},
    {"\"\xf4\x90\x80\x80\"", "\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"\"\xf0\x9f\x98\"", "\uFFFD\uFFFD\uFFFD"},
    {"\"\xc3\\n\"", "\uFFFD\n"},
    {"\"\x80\xbf\xc3\xa9\"", "\uFFFD\uFFFDé"},
    // an escaped surrogate that is not half of a pair becomes U+FFFD
    {R"("\ud800")", "\uFFFD"},
    {R"("\ud800\u0041")", "\uFFFDA"},
    {R"("\udc00")", "\uFFFD"},
    {R"("\ud800\ud83d\ude00")", "\uFFFD😀"},
    {R"("\udc00\ud800")", "\uFFFD\uFFFD"},
    {R"("\ud800\n")", "\uFFFD\n"},
    {R"("\ud800x")", "\uFFFDx"},
    {"\"\\ud800é\"", "\uFFFDé"},
    {"\"\\ud800\xff\"", "\uFFFD\uFFFD"},
};

TEST(StreamReader, Strings) {
  for (const auto& s : kStrings) {
    checkStream({R"({"delta":)" + s.literal + "}", {{s.want}}, "end"});
    checkStream({R"({"error":)" + s.literal + "}", {{"", false, s.want}}, "end"});
  }
}

TEST(BodyReader, Strings) {
  for (const auto& s : kStrings) {
    // Makes the empty literal a real check: the text must be cleared, not merely left alone.
    std::string message = "stale";
    const std::string body = R"({"message":)" + s.literal + "}";
    ASSERT_TRUE(decodeBody(body, {{"message", &message}})) << body;
    EXPECT_EQ(message, s.want) << body;
  }
}

TEST(BodyReader, Vectors) {
  struct Fields {
    // The order matters, as the table fills these by position: model, message, error.
    std::string model, message, error;
    bool operator==(const Fields&) const = default;
  };
  const struct {
    std::string in;
    // Not compared when failure is set, because the targets may then hold part of the input:
    // {"message":"a"}{"message":"b"} fails at byte 16 with message already "a".
    Fields want;
    std::string failure;  // empty when the body decodes
  } cases[] = {
      {"null", {}, ""},
      {" null\n", {}, ""},
      {"{}", {}, ""},
      {R"({"error":""})", {}, ""},
      {R"({"message":null,"model":null,"error":null})", {}, ""},
      {R"({"model":"m","message":"Hello","extra":{"a":[1,{"b":null}]}})", {"m", "Hello", ""}, ""},
      {R"({"message":"hi","error":"bad"})", {"", "hi", "bad"}, ""},
      {" \r\n\t{\"message\":\"a\\n\"} \n", {"", "a\n", ""}, ""},
      {"", {}, "invalid JSON: no value"},
      {" \n ", {}, "invalid JSON: no value"},
      {R"({"message":"a"}{"message":"b"})",
       {},
       "invalid JSON: unexpected '{' after the value at byte 16"},
      {"{}{}", {}, "invalid JSON: unexpected '{' after the value at byte 3"},
      {"{} {}", {}, "invalid JSON: unexpected '{' after the value at byte 4"},
      {"null null", {}, "invalid JSON: unexpected 'n' after the value at byte 6"},
      {"{} x", {}, "invalid JSON: unexpected 'x' after the value at byte 4"},
      {"{}\0"s, {}, "invalid JSON: unexpected '\\x00' after the value at byte 3"},
      {"{}\0garbage"s, {}, "invalid JSON: unexpected '\\x00' after the value at byte 3"},
      {R"({} "x)", {}, "invalid JSON: unexpected '\"' after the value at byte 4"},
      {R"({"message":"hi"} garbage)",
       {},
       "invalid JSON: unexpected 'g' after the value at byte 18"},
      {"{\"message\":\"hi\"}\r\n\f",
       {},
       "invalid JSON: unexpected '\\x0c' after the value at byte 19"},
      {"\xef\xbb\xbf{}", {}, "invalid JSON: unexpected '\\xef' at byte 1"},
      {"\f{}", {}, "invalid JSON: unexpected '\\x0c' at byte 1"},
      {R"({"message":1})", {}, R"(invalid JSON: "message" must be a string or null (byte 12))"},
      {R"({"model":1,"message":"a"})",
       {},
       R"(invalid JSON: "model" must be a string or null (byte 10))"},
      {R"({"message":{"text":"a"}})",
       {},
       R"(invalid JSON: "message" must be a string or null (byte 12))"},
      {R"({"message":"a")", {}, "invalid JSON: input ends inside a value"},
      {"nul", {}, "invalid JSON: input ends inside a value"},
      {R"("hi")", {}, "invalid JSON: the top-level value must be an object or null (byte 1)"},
      {"[]", {}, "invalid JSON: the top-level value must be an object or null (byte 1)"},
      {"42", {}, "invalid JSON: the top-level value must be an object or null (byte 1)"},
      {"true", {}, "invalid JSON: the top-level value must be an object or null (byte 1)"},
      {"text", {}, "invalid JSON: the top-level value must be an object or null (byte 1)"},
      {"<html>", {}, "invalid JSON: unexpected '<' at byte 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    // null and {} name no field, so they match an empty want only if the reader clears all three.
    Fields got{"stale", "stale", "stale"};
    auto decoded =
        decodeBody(c.in, {{"model", &got.model}, {"message", &got.message}, {"error", &got.error}});
    if (c.failure.empty()) {
      // GoogleTest evaluates the streamed part only when the assertion fails, so error() is not
      // called on a success.
      ASSERT_TRUE(decoded) << decoded.error().message();
      EXPECT_EQ(got, c.want);
    } else {
      ASSERT_FALSE(decoded);
      EXPECT_EQ(decoded.error().message(), c.failure);
    }
  }
}

TEST(StreamReader, StopsRightAfterTheValue) {
  std::string delta;
  bool done = false;
  Reader reader(Reader::Mode::Stream, {{"delta", &delta}, {"done", &done}});
  std::string_view in = R"({"delta":"a","done":true}{"delta":"b"} null x)";
  auto fed = reader.feed(in);
  // Two conditions: fed alone says that there was no error, and *fed that a value was completed.
  // The order keeps *fed from being read on an error.
  ASSERT_TRUE(fed && *fed);
  EXPECT_EQ(in, R"({"delta":"b"} null x)");
  EXPECT_EQ(delta, "a");
  EXPECT_TRUE(done);
  fed = reader.feed(in);
  ASSERT_TRUE(fed && *fed);
  EXPECT_EQ(in, " null x");
  EXPECT_EQ(delta, "b");
  // The second object has no done key, so the true of the first must have been reset.
  EXPECT_FALSE(done);
  fed = reader.feed(in);
  ASSERT_TRUE(fed && *fed);
  // null is complete at its last l, so the blank after it is still unread.
  EXPECT_EQ(in, " x");
  EXPECT_EQ(delta, "");
  // A failure stays: the reader does not resume on the bytes after it.
  fed = reader.feed(in);
  ASSERT_FALSE(fed);
  // The first object takes 25 bytes and the second 13, which makes 38; the blank and null reach
  // 43, the next blank is 44 and x is 45.
  EXPECT_EQ(fed.error().message(), "invalid JSON: unexpected 'x' at byte 45");
  std::string_view more = "{}";
  EXPECT_FALSE(reader.feed(more));
  // The bad byte came between values, where finish would otherwise succeed in Stream mode, so this
  // shows that it returns the stored error.
  EXPECT_FALSE(reader.finish());
}

TEST(StreamReader, ReusesTheFieldsMemory) {
  std::string delta;
  Reader reader(Reader::Mode::Stream, {{"delta", &delta}});
  // Long enough to need heap memory instead of a string's internal buffer, so that a reallocation
  // could show up in the pointer or the capacity.
  const std::string first = R"({"delta":")" + std::string(1000, 'x') + R"("})";
  std::string_view in = first;
  // Tests only that feed did not fail; the checks on delta below show what was read.
  ASSERT_TRUE(reader.feed(in));
  const char* storage = delta.data();
  const std::size_t capacity = delta.capacity();
  in = R"({}{"delta":"short"})";
  // Takes only the {} and leaves the second object in the view for the next call. It clears delta,
  // which must not give up the memory.
  ASSERT_TRUE(reader.feed(in));
  EXPECT_EQ(delta, "");
  ASSERT_TRUE(reader.feed(in));
  EXPECT_EQ(delta, "short");
  EXPECT_EQ(delta.data(), storage);
  EXPECT_EQ(delta.capacity(), capacity);
}

// Containers are tracked without recursion, so depth costs a byte each.
TEST(Reader, DeepNesting) {
  constexpr int kDepth = 100000;
  // The innermost object has a delta of the wrong kind. It must be skipped, because only keys read
  // with a single container open are matched against the fields. The text has 100000 + 11 + 100000
  // = 200011 bytes.
  const std::string nested = std::string(kDepth, '[') + "{\"delta\":1}" + std::string(kDepth, ']');
  const std::string in = R"({"x":)" + nested + R"(,"delta":"a"})";
  std::string delta;
  Reader reader(Reader::Mode::Stream, {{"delta", &delta}});
  std::string_view rest = in;
  while (!rest.empty()) {
    std::string_view piece = rest.substr(0, 1000);
    // Advanced before the feed, so that rest.empty() below marks the last piece. The input has 5 +
    // 200011 + 13 = 200029 bytes, hence 200 full pieces and one of 29, and only that last one
    // holds the closing brace of the outer object.
    rest.remove_prefix(piece.size());
    auto fed = reader.feed(piece);
    ASSERT_TRUE(fed) << fed.error().message();
    EXPECT_EQ(*fed, rest.empty());
  }
  EXPECT_EQ(delta, "a");
  EXPECT_TRUE(reader.finish());

  std::string message;
  EXPECT_TRUE(decodeBody(R"({"x":)" + nested + R"(,"message":"b"})", {{"message", &message}}));
  EXPECT_EQ(message, "b");
  // Without the last ] one array is still open when the brace comes, so the brace is refused.
  auto unclosed =
      decodeBody(R"({"x":)" + nested.substr(0, nested.size() - 1) + "}", {{"message", &message}});
  ASSERT_FALSE(unclosed);
  // That brace stands where the last ] stood in the longer input, which had the 13 bytes of
  // ,"delta":"a"} after it: 200029 - 13 = 200016.
  EXPECT_EQ(unclosed.error().message(),
            "invalid JSON: unexpected '}' at byte " + std::to_string(in.size() - 13));
}

}  // namespace
}  // namespace quorvandel::json
