#pragma once
// Errors travel as values: every operation that can fail returns a Result,
// and only the entry prints the message and picks the exit status.

#include <any>
#include <expected>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quorvandel {

// An error's words, the error it wraps, and typed facts that the layer which
// made it attaches for callers that act on what failed without reading the
// words: each layer defines its own (http's Failure, the commands' status of
// a reply), and base knows none of them but BrokenPipe below.
class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  // An outer error whose message already tells the whole story; the inner
  // one, and its details, stay reachable.
  Error(std::string message, Error cause)
      : message_(std::move(message)), cause_(std::make_shared<const Error>(std::move(cause))) {}

  const std::string& message() const { return message_; }
  const Error* cause() const { return cause_.get(); }

  // The error with a fact attached: Error("...").with(Fact{...}).
  template <class T>
  Error with(T detail) && {
    details_.emplace_back(std::move(detail));
    return std::move(*this);
  }

  // The first fact of type T, looked for in this error and then in the
  // errors it wraps, outermost first; null when there is none.
  template <class T>
  const T* detail() const {
    for (const Error* e = this; e; e = e->cause())
      for (const std::any& d : e->details_)
        if (const T* found = std::any_cast<T>(&d)) return found;
    return nullptr;
  }

 private:
  std::string message_;
  std::vector<std::any> details_;
  std::shared_ptr<const Error> cause_;
};

// The fact that standard output was closed by its reader.
struct BrokenPipe {};

// Nodiscard, so that no failure is dropped without a word: a caller that
// means to ignore one says so with a cast to void.
template <class T = void>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
};

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error(std::move(message)));
}

inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }

// "what: reason" for a failed system call, with the reason from errno.
Error systemError(const std::string& what, int err);

}  // namespace quorvandel
