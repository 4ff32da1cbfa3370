#include "http/redirect.h"

#include "base/quote.h"

namespace quorvandel::http {

std::expected<Target, Refusal> nextHop(const Target& from, int code, std::string_view location,
                                       int count) {
  std::string next = resolveReference(from.url.text, location);
  if (count >= kMaxRedirects)
    return std::unexpected(
        Refusal{next, "stopped after " + std::to_string(kMaxRedirects) + " redirects"});
  auto checked = checkURL(next);
  // A location that does not parse is the server's text, shown quoted, as
  // the cause of the request it answered.
  if (!checked && !checked.error().parses)
    return std::unexpected(Refusal{
        from.url.text,
        "bad redirect location " + quote(shownURL(location)) + ": " + checked.error().cause});
  if (!checked) return std::unexpected(Refusal{next, checked.error().cause});
  const bool downgrade = from.url.https && !checked->https;
  const bool again = code == 307 || code == 308;
  return Target{.url = std::move(*checked),
                .referer = downgrade ? "" : refererOf(from.url.wire),
                .post = from.post && again};
}

}  // namespace quorvandel::http
