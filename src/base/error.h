#pragma once
// Errors travel as values: every operation that can fail returns a Result,
// and only the entry prints the message and picks the exit status.

#include <expected>
#include <memory>
#include <string>
#include <utility>

namespace quorvandel {

class Error {
 public:
  // What a caller may act on without reading the words.
  enum class Kind {
    Failure,     // any failure; the message tells which
    BrokenPipe,  // standard output was closed by its reader
    Parse,       // a URL that does not parse at all
    Deadline,    // the time limit ran out
  };

  explicit Error(std::string message, Kind kind = Kind::Failure)
      : message_(std::move(message)), kind_(kind) {}
  // An outer error whose message already tells the whole story; the inner
  // one stays reachable through cause() for callers that need it.
  Error(std::string message, Error cause)
      : message_(std::move(message)), cause_(std::make_shared<const Error>(std::move(cause))) {}

  const std::string& message() const { return message_; }
  const Error* cause() const { return cause_.get(); }
  Kind kind() const { return kind_; }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
  Kind kind_ = Kind::Failure;
};

// Nodiscard, so that no failure is dropped without a word: a caller that
// means to ignore one says so with a cast to void.
template <class T = void>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
};

inline std::unexpected<Error> fail(std::string message, Error::Kind kind = Error::Kind::Failure) {
  return std::unexpected(Error(std::move(message), kind));
}

// "what: reason" for a failed system call, with the reason from errno.
Error systemError(const std::string& what, int err);

}  // namespace quorvandel
