#include "http/hop_plan.h"

#include <utility>

#ifndef QUORVANDEL_VERSION
#define QUORVANDEL_VERSION "dev"
#endif

namespace quorvandel::http {

namespace {

// The options every hop sets alike:
// - only http and https, no redirect of libcurl's own, and the path as given;
// - receiving 100 KB at a time instead of libcurl's 16 KB takes a tenth of
//   the receive and poll calls on a large body: whole bodies read several
//   per cent faster, and a streamed piece still arrives with the first recv
//   that holds it;
// - libcurl's sockets send with MSG_NOSIGNAL, so it need not swap the
//   SIGPIPE handler on every call, which costs two system calls each time a
//   streamed piece is read; a write to a closed standard output still ends
//   the program as it ends any command-line tool;
// - a name lookup runs in a thread of libcurl's that no limit of ours can
//   stop, and freeing the handles would wait for it, long after the
//   deadline: the process ends instead, and the thread with it;
// - the proxy is ours to choose, NO_PROXY included, and a CONNECT carries
//   Host, User-Agent and the proxy's credentials alone.
struct NumberOption {
  CURLoption option;
  long value;
};
constexpr NumberOption kFixedNumbers[] = {
    {CURLOPT_PATH_AS_IS, 1L},
    {CURLOPT_FOLLOWLOCATION, 0L},
    {CURLOPT_BUFFERSIZE, 100L << 10},
    {CURLOPT_NOSIGNAL, 1L},
    {CURLOPT_QUICK_EXIT, 1L},
    {CURLOPT_HEADEROPT, CURLHEADER_SEPARATE},
    {CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L},
};

struct TextOption {
  CURLoption option;
  const char* value;
};
constexpr TextOption kFixedTexts[] = {
    {CURLOPT_PROTOCOLS_STR, "http,https"},
    {CURLOPT_REDIR_PROTOCOLS_STR, "http,https"},
    {CURLOPT_USERAGENT, "quorvandel/" QUORVANDEL_VERSION},
    {CURLOPT_NOPROXY, ""},
};

}  // namespace

Route routeOf(const URL& url, const ProxySettings& proxies) {
  return {.https = url.https, .proxyVariable = proxyVariable(url.https, proxies).name};
}

bool overTLS(const URL& url, std::string_view proxy) {
  return url.https || proxy.starts_with("https:");
}

// libcurl would add "Accept: */*", "Expect: 100-continue" for large bodies
// and "Proxy-Connection" through a proxy.
HopPlan planHop(Target target, const Request& request, std::string proxy, const TrustRoots* roots,
                std::chrono::milliseconds left) {
  std::vector<std::string> headers = {
      "Accept:", "Expect:", "Proxy-Connection:", "Accept-Encoding: gzip"};
  if (target.post) headers.push_back("Content-Type: " + request.contentType);
  if (!target.referer.empty()) headers.push_back("Referer: " + target.referer);
  const Limits& limits = request.limits;
  const bool tls = overTLS(target.url, proxy);
  const Route route = routeOf(target.url, request.environment.proxies);
  const std::string_view body = target.post ? std::string_view(request.body) : std::string_view();
  return {.target = std::move(target),
          .proxy = std::move(proxy),
          .route = route,
          .headers = std::move(headers),
          .body = body,
          .timeout = left,
          .connectTimeout = limits.connect + 2 * limits.handshake,
          .roots = tls ? roots : nullptr};
}

// Roots of our own reach each TLS context as it is made, so libcurl loads
// none of its own.
Result<> applyPlan(CURL* easy, const HopPlan& plan, const HopHooks& hooks, HopLists& lists) {
  lists.headers = headerList(plan.headers);
  lists.proxyHeaders = headerList({"Proxy-Connection:"});
  if (!lists.headers || !lists.proxyHeaders) return fail("libcurl could not start a transfer");
  EasyOptions o(easy);
  for (const NumberOption& fixed : kFixedNumbers) o.set(fixed.option, fixed.value);
  for (const TextOption& fixed : kFixedTexts) o.set(fixed.option, fixed.value);
  o.set(CURLOPT_URL, plan.target.url.wire.c_str());
  o.set(CURLOPT_TIMEOUT_MS, static_cast<long>(plan.timeout.count()));
  o.set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(plan.connectTimeout.count()));
  o.set(CURLOPT_PROXY, plan.proxy.c_str());
  o.set(CURLOPT_PROXYHEADER, lists.proxyHeaders.get());
  if (plan.roots && !plan.roots->systemDefaults())
    for (CURLoption option :
         {CURLOPT_CAINFO, CURLOPT_CAPATH, CURLOPT_PROXY_CAINFO, CURLOPT_PROXY_CAPATH})
      o.set(option, nullptr);
  o.set(CURLOPT_ERRORBUFFER, hooks.errors);
  o.set(CURLOPT_SSL_CTX_FUNCTION, hooks.onTLSContext);
  o.set(CURLOPT_SSL_CTX_DATA, hooks.self);
  o.set(CURLOPT_HEADERFUNCTION, hooks.onHeader);
  o.set(CURLOPT_HEADERDATA, hooks.self);
  o.set(CURLOPT_WRITEFUNCTION, hooks.onBody);
  o.set(CURLOPT_WRITEDATA, hooks.self);
  o.set(CURLOPT_HTTPHEADER, lists.headers.get());
  if (plan.target.post) {
    o.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(plan.body.size()));
    o.set(CURLOPT_POSTFIELDS, plan.body.data());
  } else {
    o.set(CURLOPT_HTTPGET, 1L);
  }
  if (o.result() != CURLE_OK)
    return fail(std::string("libcurl refused an option: ") + curl_easy_strerror(o.result()));
  return {};
}

}  // namespace quorvandel::http
