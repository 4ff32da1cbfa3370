#include "http/client.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/memory.h"
#include "base/quote.h"
#include "base/text.h"
#include "http/fields.h"
#include "http/gzip.h"
#include "http/proxy.h"
#include "http/status_line.h"
#include "http/trust.h"
#include "http/url.h"

#ifndef QUORVANDEL_VERSION
#define QUORVANDEL_VERSION "dev"
#endif

namespace quorvandel::http {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Connecting is the name lookup, the TCP connect and any talk with a proxy;
// each TLS handshake, with an HTTPS proxy and with the server, has a limit
// of its own and does not count as connecting.
constexpr milliseconds kConnectLimit{30000};
constexpr milliseconds kHandshakeLimit{10000};
constexpr int kMaxRedirects = 10;
constexpr long kReceiveBuffer = 100 << 10;  // bytes per recv
// A redirect's own body is of no use: a short one is read so that the
// connection can carry the next request, anything longer or slower is left
// with its connection.
constexpr std::size_t kRedirectBodyLimit = 8 << 10;
constexpr milliseconds kRedirectBodyWait{100};
constexpr std::size_t kStreamBuffer = 1 << 20;  // body bytes held for a slow reader
constexpr const char* kUserAgent = "quorvandel/" QUORVANDEL_VERSION;

// An owner of what libcurl made, freed by the function made for it.
template <auto release>
struct Release {
  void operator()(auto* p) const { (void)release(p); }
};
using EasyHandle = std::unique_ptr<CURL, Release<curl_easy_cleanup>>;
using MultiHandle = std::unique_ptr<CURLM, Release<curl_multi_cleanup>>;
using HeaderList = std::unique_ptr<curl_slist, Release<curl_slist_free_all>>;

// The lines as libcurl takes a list of header lines; null when memory ran out.
HeaderList headerList(const std::vector<std::string>& lines) {
  HeaderList list;
  for (const std::string& line : lines) {
    curl_slist* longer = curl_slist_append(list.get(), line.c_str());
    if (!longer) return nullptr;
    if (!list) list.reset(longer);
  }
  return list;
}

// Points libcurl at the roots a peer is verified against: the server's
// options or the proxy's.
void setTrust(CURL* e, const TrustRoots& roots, CURLoption file, CURLoption dirs, CURLoption blob) {
  if (roots.systemDefaults) return;
  curl_easy_setopt(e, file, roots.bundle.empty() ? nullptr : roots.bundle.c_str());
  if (!roots.directories.empty()) curl_easy_setopt(e, dirs, roots.directories.c_str());
  if (roots.pem.empty()) return;
  curl_blob pem{const_cast<char*>(roots.pem.data()), roots.pem.size(), CURL_BLOB_NOCOPY};
  curl_easy_setopt(e, blob, &pem);
}

bool isRedirect(int code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

std::string seconds(milliseconds ms) {
  auto s = static_cast<double>(ms.count()) / 1000.0;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", s);
  return std::string(buf) + (s == 1 ? " second" : " seconds");
}

// What one hop sends: where, with which Referer, and whether as a POST.
struct Target {
  URL url;
  std::string referer;  // "" for none
  bool post = false;
};

// What one block of reply headers says about the reply. Interim replies
// come with blocks of their own before the final one.
struct Head {
  std::optional<std::string> location;
  bool gzip = false;
  bool contentEncodingSeen = false;
  curl_off_t contentLength = -1;
  std::string transferEncoding;  // every Transfer-Encoding value, joined
};

// One request and its reply, from the first byte sent to the last received.
struct Hop {
  Target target;
  std::string proxy;  // "" when it goes direct
  Clock::time_point start = Clock::now();
  std::optional<Clock::time_point> handshakeStart;  // of the TLS handshake under way
  Clock::duration handshakes{};                     // spent in finished handshakes
  Status status;
  bool inStatusBlock = false;
  Head head;
  bool headersDone = false;
  bool redirecting = false;
  std::size_t redirectBody = 0;  // bytes of the redirect's body passed by
  bool done = false;
  CURLcode result = CURLE_OK;
  std::optional<std::string> stopped;          // our own reason for stopping libcurl
  std::array<char, CURL_ERROR_SIZE> errors{};  // libcurl's message
};

}  // namespace

// libcurl writes the secrets of every TLS session to the file SSLKEYLOGFILE
// names, which it reads once as it starts. Those secrets are no output of
// this client's, so the variable is taken away before.
Result<> initialise() {
  ::unsetenv("SSLKEYLOGFILE");
  if (CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK)
    return fail(std::string("libcurl: ") + curl_easy_strerror(rc));
  return {};
}

// One exchange: the libcurl handles and what has arrived of the reply.
class Transfer {
 public:
  explicit Transfer(Request request)
      : request_(std::move(request)),
        word_(request_.method == Method::Post ? "Post" : "Get"),
        deadline_(Clock::now() + request_.timeout) {}

  ~Transfer() { detach(); }

  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Follows redirects until a final reply's headers are in.
  Result<> start();

  Result<std::string_view> next();
  Result<> readAll(Buffer& out);

  int code() const { return hop_.status.code; }
  const std::string& statusText() const { return hop_.status.text; }

 private:
  Result<> openHandles();
  Result<> beginHop(Target target);
  void setProtocolAndLimits(milliseconds left);
  void setProxy();
  void setTrustRoots();
  void setCallbacks();
  Result<> setHeadersAndBody();
  void detach();
  Result<Target> redirected(int redirects) const;
  const TrustRoots& trust();
  Result<> field(std::string_view name, std::string_view value);
  void pumpUntil(bool (Transfer::*ready)() const,
                 Clock::time_point until = Clock::time_point::max());
  void collectDone();
  bool phaseStopped();
  bool headersIn() const { return hop_.headersDone; }
  bool hasBody() const { return !buffer_.empty(); }
  bool never() const { return false; }
  void resume();
  Result<> bodyEnd();
  std::string readTimedOut() const;
  std::string cause(CURLcode rc) const;
  std::optional<std::string> connectFailed() const;
  bool proxyTLSFailed() const;
  std::optional<std::string> phaseExpired(Clock::time_point now) const;
  bool sending() const;
  static CURLcode onTLSContext(CURL* easy, void* context, void* self);
  static void onTLSState(const SSL* tls, int where, int ret);
  Error requestError(const std::string& url, const std::string& why) const;

  static std::size_t onHeader(char* data, std::size_t size, std::size_t n, void* self);
  static std::size_t onBody(char* data, std::size_t size, std::size_t n, void* self);
  std::size_t header(std::string_view line);
  std::size_t statusLine(std::string_view line, std::string_view text);
  std::size_t body(std::string_view bytes);
  std::size_t keep(std::string_view bytes);

  Request request_;
  const std::string word_;  // the method as errors name it, redirects or not
  Clock::time_point deadline_;
  // Declared in the order that lets each be freed before what it uses.
  MultiHandle multi_;
  HeaderList headers_;       // of the current hop
  HeaderList proxyHeaders_;  // libcurl would add Proxy-Connection to a CONNECT
  EasyHandle easy_;
  bool attached_ = false;
  std::optional<TrustRoots> trust_;  // worked out for the first TLS peer
  Hop hop_;

  // The body: decoded bytes not yet handed over, and where new ones go.
  std::unique_ptr<GzipDecoder> gunzip_;
  Buffer buffer_;
  Buffer* sink_ = &buffer_;
  bool handedOver_ = false;  // buffer_ was returned by next()
  bool streaming_ = true;
  bool paused_ = false;
};

Error Transfer::requestError(const std::string& url, const std::string& why) const {
  return Error(word_ + " " + quote(redactPassword(url)) + ": " + why);
}

std::size_t Transfer::onHeader(char* data, std::size_t size, std::size_t n, void* self) {
  return static_cast<Transfer*>(self)->header({data, size * n});
}

std::size_t Transfer::onBody(char* data, std::size_t size, std::size_t n, void* self) {
  return static_cast<Transfer*>(self)->body({data, size * n});
}

// Header lines arrive one by one, every header block of the hop: interim
// 1xx replies first, then the final one. Trailers after the body are ignored.
std::size_t Transfer::header(std::string_view line) {
  if (hop_.headersDone) return line.size();
  std::string_view text = line;
  if (text.ends_with('\n')) text.remove_suffix(1);
  if (text.ends_with('\r')) text.remove_suffix(1);
  if (!hop_.inStatusBlock) return statusLine(line, text);
  if (text.empty()) {
    hop_.inStatusBlock = false;
    // An interim reply comes before the final one; 101 ends HTTP on this
    // connection, so it is the final reply and what follows is its body.
    const int code = hop_.status.code;
    if (code >= 100 && code < 200 && code != 101) return line.size();
    hop_.headersDone = true;
    hop_.redirecting = isRedirect(code) && hop_.head.location;
    return line.size();
  }
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return line.size();
  if (auto ok = field(text.substr(0, colon), trimBlanks(text.substr(colon + 1))); !ok) {
    hop_.stopped = ok.error().message();
    return 0;
  }
  return line.size();
}

// The first line of a header block starts the block afresh.
std::size_t Transfer::statusLine(std::string_view line, std::string_view text) {
  auto status = parseStatusLine(text);
  if (!status) {
    hop_.stopped = status.error().message();
    return 0;
  }
  hop_.status = *status;
  hop_.inStatusBlock = true;
  hop_.head = {};
  return line.size();
}

// One header field of a reply head. Of a field that holds one value the
// first one counts. The length of the body must be beyond doubt: where two
// readers of the reply could take it differently, the reply is refused.
Result<> Transfer::field(std::string_view name, std::string_view value) {
  Head& head = hop_.head;
  if (equalsIgnoringCase(name, "location")) {
    if (!head.location) head.location = value;
  } else if (equalsIgnoringCase(name, "content-encoding")) {
    if (!head.contentEncodingSeen) head.gzip = equalsIgnoringCase(value, "gzip");
    head.contentEncodingSeen = true;
  } else if (equalsIgnoringCase(name, "content-length")) {
    auto length = parseContentLength(value);
    if (!length) return fail("malformed reply: invalid Content-Length " + quote(value));
    if (head.contentLength >= 0 && head.contentLength != *length)
      return fail("malformed reply: conflicting Content-Length headers");
    head.contentLength = *length;
  } else if (equalsIgnoringCase(name, "transfer-encoding")) {
    // libcurl decodes chunked alone and would read any other coding as it
    // came, to the end of the connection.
    std::string& codings = head.transferEncoding;
    codings += codings.empty() ? value : ", " + std::string(value);
    if (!equalsIgnoringCase(codings, "chunked"))
      return fail("malformed reply: unsupported Transfer-Encoding " + quote(codings));
  }
  return {};
}

std::size_t Transfer::body(std::string_view bytes) {
  if (hop_.redirecting) {
    hop_.redirectBody += bytes.size();
    return hop_.redirectBody > kRedirectBodyLimit ? 0 : bytes.size();
  }
  // A reader that falls behind holds the server back instead of memory
  // growing; libcurl hands the same bytes again once unpaused.
  if (streaming_ && buffer_.size() >= kStreamBuffer) {
    paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  return keep(bytes);
}

// Puts the body's bytes, decoded when they are gzip, where the reader takes them.
std::size_t Transfer::keep(std::string_view bytes) {
  if (!hop_.head.gzip) {
    if (auto kept = sink_->append(bytes); !kept) {
      hop_.stopped = kept.error().message();
      return 0;
    }
    return bytes.size();
  }
  if (!gunzip_) gunzip_ = std::make_unique<GzipDecoder>(deadline_);
  auto decoded = gunzip_->feed(bytes, *sink_);
  if (!decoded || !*decoded) {
    hop_.stopped = decoded ? readTimedOut() : decoded.error().message();
    return 0;
  }
  return bytes.size();
}

// The handles of the exchange, and the header list every CONNECT carries.
Result<> Transfer::openHandles() {
  multi_.reset(curl_multi_init());
  easy_.reset(curl_easy_init());
  proxyHeaders_ = headerList({"Proxy-Connection:"});
  if (!multi_ || !easy_ || !proxyHeaders_) return fail("libcurl could not start a transfer");
  return {};
}

void Transfer::detach() {
  if (attached_) curl_multi_remove_handle(multi_.get(), easy_.get());
  attached_ = false;
}

Result<> Transfer::beginHop(Target target) {
  detach();
  hop_ = Hop{.target = std::move(target)};
  const std::string& url = hop_.target.url.text;
  auto left = std::chrono::duration_cast<milliseconds>(deadline_ - hop_.start);
  if (left.count() <= 0)
    return std::unexpected(requestError(url, "timed out after " + seconds(request_.timeout)));
  auto proxy = proxyFor(hop_.target.url, request_.environment.proxies);
  if (!proxy) return std::unexpected(requestError(url, proxy.error().message()));
  hop_.proxy = *proxy;

  setProtocolAndLimits(left);
  setProxy();
  setTrustRoots();
  setCallbacks();
  if (auto set = setHeadersAndBody(); !set)
    return std::unexpected(requestError(url, set.error().message()));
  curl_multi_add_handle(multi_.get(), easy_.get());
  attached_ = true;
  return {};
}

void Transfer::setProtocolAndLimits(milliseconds left) {
  CURL* e = easy_.get();
  curl_easy_setopt(e, CURLOPT_URL, hop_.target.url.wire.c_str());
  curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_USERAGENT, kUserAgent);
  // Receiving 100 KB at a time instead of libcurl's 16 KB takes a tenth of
  // the receive and poll calls on a large body: whole bodies read several per
  // cent faster, and a streamed piece still arrives with the first recv that
  // holds it.
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBuffer);
  // libcurl's sockets send with MSG_NOSIGNAL, so it need not swap the
  // SIGPIPE handler on every call, which costs two system calls each time a
  // streamed piece is read. A write to a closed standard output still ends
  // the program as it ends any command-line tool.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
  // Our own limits on connecting and the handshakes apply; this is a backstop.
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>((kConnectLimit + 2 * kHandshakeLimit).count()));
}

void Transfer::setProxy() {
  CURL* e = easy_.get();
  curl_easy_setopt(e, CURLOPT_PROXY, hop_.proxy.c_str());
  curl_easy_setopt(e, CURLOPT_NOPROXY, "");
  // A CONNECT carries Host, User-Agent and the proxy's credentials alone.
  curl_easy_setopt(e, CURLOPT_HEADEROPT, CURLHEADER_SEPARATE);
  curl_easy_setopt(e, CURLOPT_PROXYHEADER, proxyHeaders_.get());
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
}

void Transfer::setTrustRoots() {
  CURL* e = easy_.get();
  if (hop_.target.url.https)
    setTrust(e, trust(), CURLOPT_CAINFO, CURLOPT_CAPATH, CURLOPT_CAINFO_BLOB);
  if (hop_.proxy.starts_with("https:"))
    setTrust(e, trust(), CURLOPT_PROXY_CAINFO, CURLOPT_PROXY_CAPATH, CURLOPT_PROXY_CAINFO_BLOB);
}

void Transfer::setCallbacks() {
  CURL* e = easy_.get();
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, hop_.errors.data());
  curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &Transfer::onTLSContext);
  curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, this);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
}

// libcurl would add "Accept: */*", "Expect: 100-continue" for large bodies
// and "Proxy-Connection" through a proxy.
Result<> Transfer::setHeadersAndBody() {
  const Target& target = hop_.target;
  std::vector<std::string> lines = {
      "Accept:", "Expect:", "Proxy-Connection:", "Accept-Encoding: gzip"};
  if (target.post) lines.push_back("Content-Type: " + request_.contentType);
  if (!target.referer.empty()) lines.push_back("Referer: " + target.referer);
  headers_ = headerList(lines);
  if (!headers_) return fail("libcurl could not start a transfer");
  CURL* e = easy_.get();
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers_.get());
  if (target.post) {
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, request_.body.data());
  } else {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  }
  return {};
}

const TrustRoots& Transfer::trust() {
  if (!trust_) {
    char* bundle = nullptr;
    curl_easy_getinfo(easy_.get(), CURLINFO_CAINFO, &bundle);
    const Environment& env = request_.environment;
    trust_ = trustRoots(env.certFile, env.certDirs, bundle ? bundle : "");
  }
  return *trust_;
}

// Connecting and each TLS handshake have limits of their own within the
// deadline. libcurl has one limit for all of them, so the handshakes are
// timed from OpenSSL's side: libcurl hands over each new TLS context just
// before its handshake starts, and the context tells when it is done.
std::optional<std::string> Transfer::phaseExpired(Clock::time_point now) const {
  if (hop_.handshakeStart) {
    if (now - *hop_.handshakeStart >= kHandshakeLimit)
      return "TLS handshake timed out after " + seconds(kHandshakeLimit);
  } else if (now - hop_.start - hop_.handshakes >= kConnectLimit) {
    return "timed out connecting after " + seconds(kConnectLimit);
  }
  return std::nullopt;
}

bool Transfer::sending() const {
  curl_off_t pretransfer = 0;
  curl_easy_getinfo(easy_.get(), CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
  return pretransfer > 0;
}

namespace {

// Where a TLS context keeps its Transfer.
int transferIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

}  // namespace

CURLcode Transfer::onTLSContext(CURL*, void* context, void* self) {
  auto* ctx = static_cast<SSL_CTX*>(context);
  static_cast<Transfer*>(self)->hop_.handshakeStart = Clock::now();
  SSL_CTX_set_ex_data(ctx, transferIndex(), self);
  SSL_CTX_set_info_callback(ctx, &Transfer::onTLSState);
  return CURLE_OK;
}

void Transfer::onTLSState(const SSL* tls, int where, int) {
  if (!(where & SSL_CB_HANDSHAKE_DONE)) return;
  auto* self = static_cast<Transfer*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(tls), transferIndex()));
  if (!self || !self->hop_.handshakeStart) return;
  self->hop_.handshakes += Clock::now() - *self->hop_.handshakeStart;
  self->hop_.handshakeStart.reset();
}

void Transfer::pumpUntil(bool (Transfer::*ready)() const, Clock::time_point until) {
  while (!hop_.done && !(this->*ready)() && Clock::now() < until) {
    int running = 0;
    curl_multi_perform(multi_.get(), &running);
    collectDone();
    if (hop_.done || (this->*ready)()) return;
    // Until the request goes out, wake often enough to watch the limits of
    // connecting and the handshake; after that libcurl's timers suffice.
    int wakeMs = 1000;
    if (!hop_.headersDone && !sending()) {
      if (phaseStopped()) return;
      wakeMs = 100;
    }
    if (request_.whileWaiting) {
      if (auto again = request_.whileWaiting())
        wakeMs = static_cast<int>(std::min<long long>(wakeMs, again->count()));
      else
        request_.whileWaiting = nullptr;
    }
    if (until != Clock::time_point::max()) {
      auto left = std::chrono::ceil<milliseconds>(until - Clock::now()).count();
      wakeMs = static_cast<int>(std::clamp<long long>(left, 0, wakeMs));
    }
    curl_multi_poll(multi_.get(), nullptr, 0, wakeMs, nullptr);
  }
}

void Transfer::collectDone() {
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi_.get(), &queued)) {
    if (msg->msg != CURLMSG_DONE) continue;
    hop_.done = true;
    hop_.result = msg->data.result;
  }
}

// Ends the hop when connecting or a handshake has run past its limit.
bool Transfer::phaseStopped() {
  auto expired = phaseExpired(Clock::now());
  if (!expired) return false;
  hop_.stopped = *expired;
  hop_.done = true;
  hop_.result = CURLE_OPERATION_TIMEDOUT;
  return true;
}

std::string Transfer::cause(CURLcode rc) const {
  if (hop_.stopped) return *hop_.stopped;
  const char* said = hop_.errors.data();
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT: return "timed out after " + seconds(request_.timeout);
    case CURLE_COULDNT_CONNECT:
      if (auto failed = connectFailed()) return *failed;
      break;
    case CURLE_OUT_OF_MEMORY:
      // libcurl's buffer for one header line refuses to grow past 100 KB
      // and says only "out of memory".
      if (!hop_.headersDone && !said[0]) return "reply header line too long";
      break;
    case CURLE_PARTIAL_FILE: return std::string("reply cut short: ") + said;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
      if (proxyTLSFailed()) return "proxy " + quote(redactPassword(hop_.proxy)) + ": " + said;
      break;
    default: break;
  }
  return said[0] ? said : curl_easy_strerror(rc);
}

// "Failed to connect to H port P: reason" when no connection could be made:
// libcurl's words, without the time it took, which varies from run to run,
// and with the system's reason, which says more than libcurl's summary. H and
// P are the proxy's when there is one.
std::optional<std::string> Transfer::connectFailed() const {
  long err = 0;
  curl_off_t connected = 0;
  curl_easy_getinfo(easy_.get(), CURLINFO_OS_ERRNO, &err);
  curl_easy_getinfo(easy_.get(), CURLINFO_CONNECT_TIME_T, &connected);
  if (err == 0 || connected > 0) return std::nullopt;  // a proxy refused the tunnel, say
  auto peer = hop_.proxy.empty()
                  ? endpointOf(hop_.target.url.wire, 0)
                  : endpointOf(hop_.proxy, hop_.proxy.starts_with("https:") ? 443 : 1080);
  if (!peer) return std::nullopt;
  return "Failed to connect to " + peer->host + " port " + std::to_string(peer->port) + ": " +
         std::strerror(static_cast<int>(err));
}

// Whether a TLS failure was the proxy's, not the server's: it came before any
// TLS of the server's own, which begins once the tunnel stands.
bool Transfer::proxyTLSFailed() const {
  if (!hop_.proxy.starts_with("https:")) return false;
  long tunnel = 0;
  curl_easy_getinfo(easy_.get(), CURLINFO_HTTP_CONNECTCODE, &tunnel);
  return !hop_.target.url.https || tunnel / 100 != 2;
}

// The request a redirect leads to. Its location is resolved against the URL
// that was asked for, and one that does not parse is the server's text,
// shown quoted, as the cause of this request. A step from HTTPS to HTTP
// carries no Referer. Only 307 and 308 promise that the same request may be
// sent again; after the others a POST becomes a GET.
Result<Target> Transfer::redirected(int redirects) const {
  const Target& from = hop_.target;
  std::string next = resolveReference(from.url.text, *hop_.head.location);
  if (redirects == kMaxRedirects)
    return std::unexpected(
        requestError(next, "stopped after " + std::to_string(kMaxRedirects) + " redirects"));
  auto checked = checkURL(next);
  if (!checked && !checked.error().parse)
    return std::unexpected(requestError(next, checked.error().cause));
  if (!checked)
    return std::unexpected(requestError(
        from.url.text,
        "bad redirect location " + quote(*hop_.head.location) + ": " + checked.error().cause));
  const bool downgrade = from.url.https && !checked->https;
  const bool again = hop_.status.code == 307 || hop_.status.code == 308;
  return Target{.url = std::move(*checked),
                .referer = downgrade ? "" : refererOf(from.url.wire),
                .post = from.post && again};
}

Result<> Transfer::start() {
  auto checked = checkURL(request_.url);
  if (!checked && checked.error().parse)
    return fail("parse " + quote(redactUnparsed(request_.url)) + ": " + checked.error().cause);
  if (!checked) return std::unexpected(requestError(request_.url, checked.error().cause));
  if (auto opened = openHandles(); !opened)
    return std::unexpected(requestError(request_.url, opened.error().message()));
  Target target{.url = std::move(*checked), .post = request_.method == Method::Post};
  for (int redirects = 1;; ++redirects) {
    if (auto begun = beginHop(std::move(target)); !begun) return begun;
    pumpUntil(&Transfer::headersIn);
    if (!hop_.headersDone)
      return std::unexpected(requestError(hop_.target.url.text, cause(hop_.result)));
    if (!hop_.redirecting) return {};
    // However the redirect's body ends, or if it does not, the redirect stands.
    pumpUntil(&Transfer::never, Clock::now() + kRedirectBodyWait);
    auto next = redirected(redirects);
    if (!next) return std::unexpected(next.error());
    target = std::move(*next);
  }
}

std::string Transfer::readTimedOut() const {
  return "timed out after " + seconds(request_.timeout) + " while reading the reply";
}

// The body has ended: a failure of libcurl's, or of the gzip data, or none.
Result<> Transfer::bodyEnd() {
  if (hop_.result == CURLE_OPERATION_TIMEDOUT && !hop_.stopped) return fail(readTimedOut());
  if (hop_.result != CURLE_OK) return fail(cause(hop_.result));
  if (gunzip_) return gunzip_->finish();
  return {};
}

void Transfer::resume() {
  if (!paused_) return;
  paused_ = false;
  curl_easy_pause(easy_.get(), CURLPAUSE_CONT);
}

Result<std::string_view> Transfer::next() {
  // What came with the headers is still to hand over; what was handed over
  // last time is done with.
  if (handedOver_) buffer_.clear();
  handedOver_ = false;
  resume();
  pumpUntil(&Transfer::hasBody);
  if (!buffer_.empty()) {
    handedOver_ = true;
    return buffer_.view();
  }
  if (auto end = bodyEnd(); !end) return std::unexpected(end.error());
  return std::string_view();
}

Result<> Transfer::readAll(Buffer& out) {
  // What came with the headers stays where it is, and the rest follows it.
  if (handedOver_) buffer_.clear();
  out = std::move(buffer_);
  sink_ = &out;
  streaming_ = false;
  resume();
  pumpUntil(&Transfer::never);
  sink_ = &buffer_;
  return bodyEnd();
}

Response::Response(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
Response::~Response() = default;
Response::Response(Response&&) noexcept = default;

int Response::code() const { return transfer_->code(); }
const std::string& Response::statusText() const { return transfer_->statusText(); }
Result<std::string_view> Response::next() { return transfer_->next(); }
Result<> Response::readAll(Buffer& out) { return transfer_->readAll(out); }

Result<Response> send(Request request) {
  auto transfer = std::make_unique<Transfer>(std::move(request));
  if (auto started = transfer->start(); !started) return std::unexpected(started.error());
  return Response(std::move(transfer));
}

}  // namespace quorvandel::http
