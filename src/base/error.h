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
  // What failed, for a caller that acts on it without reading the words:
  // the entry's hints say what to check for each.
  enum class Kind {
    Failure,      // any failure that the kinds below do not name
    BrokenPipe,   // standard output was closed by its reader
    Deadline,     // the time limit of the exchange ran out
    Connect,      // no connection to the server: refused, unreachable, no handshake
    Name,         // the server's host name does not resolve
    Certificate,  // a TLS peer's certificate does not verify
    Proxy,        // the proxy cannot be used, or refused the request
    Status,       // the server answered with a status outside 200-299: status()
    Settings,     // the settings file did not load
  };

  explicit Error(std::string message, Kind kind = Kind::Failure, int status = 0)
      : message_(std::move(message)), kind_(kind), status_(status) {}
  // An outer error whose message already tells the whole story; the inner
  // one stays reachable through cause() for callers that need it, and its
  // kind is the outer one's.
  Error(std::string message, Error cause)
      : message_(std::move(message)),
        kind_(cause.kind_),
        status_(cause.status_),
        cause_(std::make_shared<const Error>(std::move(cause))) {}

  const std::string& message() const { return message_; }
  const Error* cause() const { return cause_.get(); }
  Kind kind() const { return kind_; }
  // The status code of a reply that failed, with kind Status; 0 otherwise.
  int status() const { return status_; }

 private:
  std::string message_;
  Kind kind_ = Kind::Failure;
  int status_ = 0;
  std::shared_ptr<const Error> cause_;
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
