// The status line of a reply, as any server or proxy may send it.

#include <string>

#include "base/text.h"
#include "fuzz.h"
#include "http/status_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  auto status = quorvandel::http::parseStatusLine(line, true);
  if (!status) {
    // The message shows the line quoted, so it stays one line of text.
    const std::string& message = status.error().message();
    FUZZ_CHECK(message.starts_with("malformed HTTP "));
    for (char ch : message) FUZZ_CHECK(!quorvandel::isASCIIControl(ch));
    return 0;
  }
  const std::string& text = status->text;
  FUZZ_CHECK(status->code >= 0 && status->code <= 999);
  FUZZ_CHECK(text.size() >= 3 &&
             std::to_string(1000 + status->code).substr(1) == text.substr(0, 3));
  FUZZ_CHECK(text.size() == 3 || text[3] == ' ');
  if (line.starts_with("HTTP/1.0 ") || line.starts_with("HTTP/1.1 ")) {
    // HTTP/1.x: the rest of the line after the version and its blanks, as sent.
    FUZZ_CHECK(line.ends_with(text));
    FUZZ_CHECK_EQ(line.substr(8, line.size() - 8 - text.size()).find_first_not_of(' '),
                  std::string_view::npos);
  } else {
    // Later versions carry no reason phrase; the standard one stands in.
    FUZZ_CHECK(line.starts_with("HTTP/2 ") && line.size() == 11);
    FUZZ_CHECK_EQ(
        text, text.substr(0, 3) + " " + std::string(quorvandel::http::reasonPhrase(status->code)));
  }
  return 0;
}
