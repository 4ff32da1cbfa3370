/*
 * Judges an error by its Failure detail, not its words, and wraps a cause in a message naming the
 * request.
 */
#include "http/failure.h"

#include "base/quote.h"
#include "http/url.h"

namespace quorvandel::http {

bool ranOutOfTime(const Error& error) {
  const Failure* failure = error.detail<Failure>();
  return failure && failure->what == Failed::TimeLimit;
}

Error requestError(std::string_view word, std::string_view url, Error cause) {
  const Failure* failure = cause.detail<Failure>();
  std::string message = failure && failure->what == Failed::URLSyntax
                            ? "parse " + quote(shownURL(url))
                            : std::string(word) + " " + quote(shownURL(url));
  message += ": " + cause.message();
  // The cause moves in last, after its text is read, and its Failure stays findable.
  return {std::move(message), std::move(cause)};
}

}  // namespace quorvandel::http
