#include "http/redirect.h"

#include "base/quote.h"

namespace quorvandel::http {

Result<Target> nextHop(const Target& from, int code, std::string_view location, int count,
                       std::string_view word) {
  auto refused = [word](std::string_view url, std::string cause) {
    return fail(
        requestError(word, url, Error(std::move(cause)).with(Failure{.what = Failed::Redirect})));
  };
  std::string next = resolveReference(from.url.text, location);
  if (count >= kMaxRedirects)
    return refused(next, "stopped after " + std::to_string(kMaxRedirects) + " redirects");
  auto checked = checkURL(next);
  // A location that does not parse is the server's text, shown quoted, as
  // the cause of the request it answered.
  const Failure* failure = checked ? nullptr : checked.error().detail<Failure>();
  if (failure && failure->what == Failed::URLSyntax)
    return refused(from.url.text, "bad redirect location " + quote(shownURL(location)) + ": " +
                                      checked.error().message());
  if (!checked) return refused(next, checked.error().message());
  const bool downgrade = from.url.https && !checked->https;
  const bool again = code == 307 || code == 308;
  return Target{.url = std::move(*checked),
                .referer = downgrade ? "" : refererOf(from.url.wire),
                .post = from.post && again};
}

}  // namespace quorvandel::http
