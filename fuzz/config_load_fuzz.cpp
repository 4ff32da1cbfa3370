// The settings reader on whole files, as anyone may hand-edit them: the
// bytes are parsed directly, and their lines are read once more through the
// file reader's buffer, from a pipe, to check that both give the same lines.

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <string>

#include "base/fd.h"
#include "base/text.h"
#include "config/config.h"
#include "config/lines.h"
#include "fuzz.h"

namespace {

using quorvandel::config::LineReader;
using quorvandel::config::Loaded;

constexpr std::size_t kMaxLine = LineReader::kMaxLine;
constexpr std::string_view kPath = "settings.toml";

Loaded load(std::string_view text) { return quorvandel::config::Parse(kPath, text); }

// The whole text goes into a pipe large enough to hold it before it is read,
// so no second thread is needed; a text too large for it is skipped.
void checkFileLines(std::string_view text) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) std::abort();
  const quorvandel::Fd in(ends[0]);
  {
    const quorvandel::Fd out(ends[1]);
    const int room = ::fcntl(out.get(), F_SETPIPE_SZ, 1 << 20);
    if (room < 0 || text.size() > static_cast<std::size_t>(room)) return;
    if (::write(out.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      std::abort();
  }
  LineReader file(in.get(), std::string(kPath)), bytes(text);
  for (;;) {
    const auto fromFile = file.next();
    const auto fromBytes = bytes.next();
    FUZZ_CHECK_EQ(fromFile.has_value(), fromBytes.has_value());
    if (!fromFile) {
      FUZZ_CHECK_EQ(fromFile.error().message(), fromBytes.error().message());
      return;
    }
    FUZZ_CHECK_EQ(fromFile->has_value(), fromBytes->has_value());
    if (!*fromFile) return;
    FUZZ_CHECK_EQ(**fromFile, **fromBytes);
  }
}

// Where each line starts; a file that ends with a line feed has no empty
// line after it.
std::vector<std::size_t> lineStarts(std::string_view text) {
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
    starts.push_back(at);
    if (text.find('\n', at) == std::string_view::npos) break;
  }
  return starts;
}

// The line number of the first line too long to read (its bytes before the
// line feed counted), or 0.
std::size_t firstLongLine(std::string_view text, const std::vector<std::size_t>& starts) {
  for (std::size_t i = 0; i < starts.size(); ++i) {
    std::size_t end = i + 1 < starts.size() ? starts[i + 1] - 1 : text.size();
    if (end - starts[i] > kMaxLine) return i + 1;
  }
  return 0;
}

// A long file from a short input: a first byte from 0xF0 up asks for the
// rest to be repeated 2^(byte - 0xF0) times, up to a megabyte, so that lines
// and files can outgrow the file reader's buffer.
std::string expand(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  if (in.empty() || data[0] < 0xF0) return std::string(in);
  in.remove_prefix(1);
  std::size_t times = std::size_t{1} << (data[0] - 0xF0);
  if (!in.empty()) times = std::min(times, std::max<std::size_t>(1, (1u << 20) / in.size()));
  std::string out;
  out.reserve(in.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += in;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = expand(data, size);
  checkFileLines(text);
  const Loaded got = load(text);
  const auto& config = got.config;

  FUZZ_CHECK_EQ(config.Path, kPath);
  for (const auto& [name, user] : config.Users) {
    // Never empty, never ending in white space (the header was trimmed).
    std::string_view trimmed = quorvandel::trim(name);
    FUZZ_CHECK(!trimmed.empty());
    FUZZ_CHECK(trimmed.data() + trimmed.size() == name.data() + name.size());
  }

  const auto starts = lineStarts(text);
  const std::size_t longLine = firstLongLine(text, starts);

  if (!got.error) {
    FUZZ_CHECK_EQ(longLine, 0u);
    // Lines that end in a carriage return and a line feed read like lines
    // that end in a line feed alone (unless the carriage return makes a line
    // too long).
    std::string crlf;
    for (char ch : text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    if (firstLongLine(crlf, lineStarts(crlf)) == 0) {
      const Loaded again = load(crlf);
      FUZZ_CHECK(!again.error);
      FUZZ_CHECK(again.config == config);
    }
    return 0;
  }

  // Reading stops at the first bad line, with the lines before it applied:
  // those lines alone load without an error and give the same record.
  const std::string& message = got.error->message();
  std::size_t badLine = 0;
  if (message.starts_with("line too long")) {
    FUZZ_CHECK(longLine != 0);
    FUZZ_CHECK(got.error->cause() == nullptr);
    badLine = longLine;
  } else {
    const std::string prefix = std::string(kPath) + ":";
    FUZZ_CHECK(message.starts_with(prefix));
    auto [end, ec] =
        std::from_chars(message.data() + prefix.size(), message.data() + message.size(), badLine);
    FUZZ_CHECK(ec == std::errc() && std::string_view(end).starts_with(": "));
    FUZZ_CHECK(badLine >= 1 && badLine <= starts.size());
    FUZZ_CHECK(longLine == 0 || badLine < longLine);
    // A key line's error wraps the error of the key, which stays reachable.
    if (const auto* cause = got.error->cause())
      FUZZ_CHECK_EQ(message, prefix + std::to_string(badLine) + ": " + cause->message());
  }
  const Loaded before = load(std::string_view(text).substr(0, starts[badLine - 1]));
  FUZZ_CHECK(!before.error);
  FUZZ_CHECK(before.config == config);
  return 0;
}
