#include "http/client.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>

#include "base/memory.h"
#include "base/quote.h"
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
// A redirect's own body is of no use: a short one is read so that the
// connection can carry the next request, anything longer or slower is left
// with its connection.
constexpr std::size_t kRedirectBodyLimit = 8 << 10;
constexpr milliseconds kRedirectBodyWait{100};
constexpr std::size_t kStreamBuffer = 1 << 20;  // body bytes held for a slow reader
constexpr const char* kUserAgent = "quorvandel/" QUORVANDEL_VERSION;

// libcurl writes the secrets of every TLS session to the file SSLKEYLOGFILE
// names, which it reads once as it starts. Those secrets are no output of
// this client's, so the variable is taken away before.
bool initLibcurl() {
  ::unsetenv("SSLKEYLOGFILE");
  return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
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

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

std::string seconds(milliseconds ms) {
  auto s = ms.count() / 1000.0;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", s);
  return std::string(buf) + (s == 1 ? " second" : " seconds");
}

}  // namespace

// One exchange: the libcurl handles and what has arrived of the reply.
class Transfer {
 public:
  explicit Transfer(Request request)
      : request_(std::move(request)),
        word_(request_.method == "POST" ? "Post" : "Get"),
        post_(request_.method == "POST"),
        deadline_(Clock::now() + request_.timeout) {
    static const bool initialised = initLibcurl();
    (void)initialised;
    multi_ = curl_multi_init();
    easy_ = curl_easy_init();
    proxyHeaders_ = curl_slist_append(nullptr, "Proxy-Connection:");
  }

  ~Transfer() {
    if (attached_) curl_multi_remove_handle(multi_, easy_);
    curl_easy_cleanup(easy_);
    curl_multi_cleanup(multi_);
    curl_slist_free_all(headers_);
    curl_slist_free_all(proxyHeaders_);
  }

  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Follows redirects until a final reply's headers are in.
  Result<> start();

  Result<std::string_view> next();
  Result<> readAll(Buffer& out);

  int code() const { return status_.code; }
  const std::string& statusText() const { return status_.text; }

 private:
  Result<> beginHop(const URL& url);
  void setRequestHeaders(const std::string& referer);
  Result<URL> redirectTarget(const std::string& url, const std::string& next) const;
  const TrustRoots& trust();
  Result<> field(std::string_view name, std::string_view value);
  void pumpUntil(bool (Transfer::*ready)() const,
                 Clock::time_point until = Clock::time_point::max());
  bool headersIn() const { return headersDone_; }
  bool hasBody() const { return !buffer_.empty(); }
  bool never() const { return false; }
  Result<> bodyEnd();
  std::string readTimedOut() const;
  std::string cause(CURLcode rc) const;
  bool proxyTLSFailed() const;
  std::optional<std::string> phaseExpired(Clock::time_point now) const;
  bool sending() const;
  static CURLcode onTLSContext(CURL* easy, void* context, void* self);
  static void onTLSState(const SSL* tls, int where, int ret);
  Error requestError(const std::string& url, const std::string& why) const;

  static std::size_t onHeader(char* data, std::size_t size, std::size_t n, void* self);
  static std::size_t onBody(char* data, std::size_t size, std::size_t n, void* self);
  std::size_t header(std::string_view line);
  std::size_t body(std::string_view bytes);

  Request request_;
  const std::string word_;  // the method as errors name it, redirects or not
  bool post_;               // false once a redirect has turned a POST into a GET
  Clock::time_point deadline_;
  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
  curl_slist* headers_ = nullptr;
  bool attached_ = false;
  std::array<char, CURL_ERROR_SIZE> errbuf_{};
  curl_slist* proxyHeaders_ = nullptr;  // libcurl would add Proxy-Connection to a CONNECT
  std::optional<TrustRoots> trust_;     // worked out for the first TLS peer

  // The current hop.
  std::string proxy_;  // "" when it goes direct
  bool serverTLS_ = false;
  Clock::time_point hopStart_;
  std::optional<Clock::time_point> handshakeStart_;  // of the TLS handshake under way
  Clock::duration handshakes_{};                     // spent in finished handshakes
  Status status_;
  bool inStatusBlock_ = false;
  bool headersDone_ = false;
  bool redirecting_ = false;
  std::optional<std::string> location_;
  std::size_t redirectBody_ = 0;  // bytes of the redirect's body passed by
  bool gzip_ = false;
  bool contentEncodingSeen_ = false;
  curl_off_t contentLength_ = -1;
  std::string transferEncoding_;  // every Transfer-Encoding value, joined

  // The outcome of the transfer so far.
  bool done_ = false;
  CURLcode result_ = CURLE_OK;
  std::optional<std::string> stopped_;  // our own reason for stopping libcurl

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
  if (headersDone_) return line.size();
  std::string_view text = line;
  if (text.ends_with('\n')) text.remove_suffix(1);
  if (text.ends_with('\r')) text.remove_suffix(1);
  if (!inStatusBlock_) {
    auto status = parseStatusLine(text);
    if (!status) {
      stopped_ = status.error().message();
      return 0;
    }
    status_ = *status;
    inStatusBlock_ = true;
    location_.reset();
    gzip_ = contentEncodingSeen_ = false;
    contentLength_ = -1;
    transferEncoding_.clear();
    return line.size();
  }
  if (text.empty()) {
    inStatusBlock_ = false;
    // An interim reply comes before the final one; 101 ends HTTP on this
    // connection, so it is the final reply and what follows is its body.
    if (status_.code >= 100 && status_.code < 200 && status_.code != 101) return line.size();
    headersDone_ = true;
    redirecting_ = isRedirect(status_.code) && location_;
    return line.size();
  }
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return line.size();
  if (auto ok = field(text.substr(0, colon), trimBlanks(text.substr(colon + 1))); !ok) {
    stopped_ = ok.error().message();
    return 0;
  }
  return line.size();
}

// One header field of a reply head. Of a field that holds one value the
// first one counts. The length of the body must be beyond doubt: where two
// readers of the reply could take it differently, the reply is refused.
Result<> Transfer::field(std::string_view name, std::string_view value) {
  if (equalsIgnoringCase(name, "location")) {
    if (!location_) location_ = value;
  } else if (equalsIgnoringCase(name, "content-encoding")) {
    if (!contentEncodingSeen_) gzip_ = equalsIgnoringCase(value, "gzip");
    contentEncodingSeen_ = true;
  } else if (equalsIgnoringCase(name, "content-length")) {
    auto length = parseContentLength(value);
    if (!length) return fail("malformed reply: invalid Content-Length " + quote(value));
    if (contentLength_ >= 0 && contentLength_ != *length)
      return fail("malformed reply: conflicting Content-Length headers");
    contentLength_ = *length;
  } else if (equalsIgnoringCase(name, "transfer-encoding")) {
    // libcurl decodes chunked alone and would read any other coding as it
    // came, to the end of the connection.
    transferEncoding_ += transferEncoding_.empty() ? value : ", " + std::string(value);
    if (!equalsIgnoringCase(transferEncoding_, "chunked"))
      return fail("malformed reply: unsupported Transfer-Encoding " + quote(transferEncoding_));
  }
  return {};
}

std::size_t Transfer::body(std::string_view bytes) {
  if (redirecting_) {
    redirectBody_ += bytes.size();
    return redirectBody_ > kRedirectBodyLimit ? 0 : bytes.size();
  }
  // A reader that falls behind holds the server back instead of memory
  // growing; libcurl hands the same bytes again once unpaused.
  if (streaming_ && buffer_.size() >= kStreamBuffer) {
    paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  if (!gzip_) {
    if (auto kept = sink_->append(bytes); !kept) {
      stopped_ = kept.error().message();
      return 0;
    }
    return bytes.size();
  }
  if (!gunzip_) gunzip_ = std::make_unique<GzipDecoder>(deadline_);
  auto decoded = gunzip_->feed(bytes, *sink_);
  if (!decoded || !*decoded) {
    stopped_ = decoded ? readTimedOut() : decoded.error().message();
    return 0;
  }
  return bytes.size();
}

Result<> Transfer::beginHop(const URL& url) {
  if (attached_) curl_multi_remove_handle(multi_, easy_);
  attached_ = false;
  hopStart_ = Clock::now();
  handshakeStart_.reset();
  handshakes_ = {};
  auto left = std::chrono::duration_cast<milliseconds>(deadline_ - hopStart_);
  if (left.count() <= 0)
    return std::unexpected(requestError(url.text, "timed out after " + seconds(request_.timeout)));

  status_ = {};
  inStatusBlock_ = headersDone_ = redirecting_ = false;
  redirectBody_ = 0;
  done_ = false;
  result_ = CURLE_OK;
  errbuf_[0] = '\0';

  auto proxy = proxyFor(url);
  if (!proxy) return std::unexpected(requestError(url.text, proxy.error().message()));
  proxy_ = *proxy;
  serverTLS_ = url.https;
  CURL* e = easy_;
  curl_easy_setopt(e, CURLOPT_URL, url.wire.c_str());
  curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  // libcurl's sockets send with MSG_NOSIGNAL, so it need not swap the
  // SIGPIPE handler on every call, which costs two system calls each time a
  // streamed piece is read. A write to a closed standard output still ends
  // the program as it ends any command-line tool.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
  // Our own limits on connecting and the handshakes apply; this is a backstop.
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>((kConnectLimit + 2 * kHandshakeLimit).count()));
  curl_easy_setopt(e, CURLOPT_PROXY, proxy_.c_str());
  curl_easy_setopt(e, CURLOPT_NOPROXY, "");
  // A CONNECT carries Host, User-Agent and the proxy's credentials alone.
  curl_easy_setopt(e, CURLOPT_HEADEROPT, CURLHEADER_SEPARATE);
  curl_easy_setopt(e, CURLOPT_PROXYHEADER, proxyHeaders_);
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(e, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers_);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf_.data());
  curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &Transfer::onTLSContext);
  curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, this);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
  if (url.https) setTrust(e, trust(), CURLOPT_CAINFO, CURLOPT_CAPATH, CURLOPT_CAINFO_BLOB);
  if (proxy_.starts_with("https:"))
    setTrust(e, trust(), CURLOPT_PROXY_CAINFO, CURLOPT_PROXY_CAPATH, CURLOPT_PROXY_CAINFO_BLOB);
  if (post_) {
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, request_.body.data());
  } else {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  }
  curl_multi_add_handle(multi_, e);
  attached_ = true;
  return {};
}

const TrustRoots& Transfer::trust() {
  if (!trust_) {
    auto env = [](const char* name) {
      const char* v = std::getenv(name);
      return std::string_view(v ? v : "");
    };
    char* bundle = nullptr;
    curl_easy_getinfo(easy_, CURLINFO_CAINFO, &bundle);
    trust_ = trustRoots(env("SSL_CERT_FILE"), env("SSL_CERT_DIR"), bundle ? bundle : "");
  }
  return *trust_;
}

// Connecting and each TLS handshake have limits of their own within the
// deadline. libcurl has one limit for all of them, so the handshakes are
// timed from OpenSSL's side: libcurl hands over each new TLS context just
// before its handshake starts, and the context tells when it is done.
std::optional<std::string> Transfer::phaseExpired(Clock::time_point now) const {
  if (handshakeStart_) {
    if (now - *handshakeStart_ >= kHandshakeLimit)
      return "TLS handshake timed out after " + seconds(kHandshakeLimit);
  } else if (now - hopStart_ - handshakes_ >= kConnectLimit) {
    return "timed out connecting after " + seconds(kConnectLimit);
  }
  return std::nullopt;
}

bool Transfer::sending() const {
  curl_off_t pretransfer = 0;
  curl_easy_getinfo(easy_, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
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
  static_cast<Transfer*>(self)->handshakeStart_ = Clock::now();
  SSL_CTX_set_ex_data(ctx, transferIndex(), self);
  SSL_CTX_set_info_callback(ctx, &Transfer::onTLSState);
  return CURLE_OK;
}

void Transfer::onTLSState(const SSL* tls, int where, int) {
  if (!(where & SSL_CB_HANDSHAKE_DONE)) return;
  auto* self = static_cast<Transfer*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(tls), transferIndex()));
  if (!self || !self->handshakeStart_) return;
  self->handshakes_ += Clock::now() - *self->handshakeStart_;
  self->handshakeStart_.reset();
}

void Transfer::pumpUntil(bool (Transfer::*ready)() const, Clock::time_point until) {
  while (!done_ && !(this->*ready)() && Clock::now() < until) {
    int running = 0;
    curl_multi_perform(multi_, &running);
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
      if (msg->msg == CURLMSG_DONE) {
        done_ = true;
        result_ = msg->data.result;
      }
    }
    if (done_ || (this->*ready)()) return;
    // Until the request goes out, wake often enough to watch the limits of
    // connecting and the handshake; after that libcurl's timers suffice.
    int wakeMs = 1000;
    if (!headersDone_ && !sending()) {
      if (auto expired = phaseExpired(Clock::now())) {
        stopped_ = *expired;
        done_ = true;
        result_ = CURLE_OPERATION_TIMEDOUT;
        return;
      }
      wakeMs = 100;
    }
    if (until != Clock::time_point::max()) {
      auto left = std::chrono::ceil<milliseconds>(until - Clock::now()).count();
      wakeMs = static_cast<int>(std::clamp<long long>(left, 0, wakeMs));
    }
    curl_multi_poll(multi_, nullptr, 0, wakeMs, nullptr);
  }
}

std::string Transfer::cause(CURLcode rc) const {
  if (stopped_) return *stopped_;
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT: return "timed out after " + seconds(request_.timeout);
    case CURLE_COULDNT_CONNECT: {
      // "Failed to connect to H port P after N ms: ..." varies from run to
      // run; the system's reason says more than libcurl's summary.
      long err = 0;
      curl_easy_getinfo(easy_, CURLINFO_OS_ERRNO, &err);
      std::string_view text = errbuf_.data();
      std::size_t after = text.find(" after ");
      if (err != 0 && after != std::string_view::npos)
        return std::string(text.substr(0, after)) + ": " + std::strerror(static_cast<int>(err));
      break;
    }
    case CURLE_OUT_OF_MEMORY:
      // libcurl's buffer for one header line refuses to grow past 100 KB
      // and says only "out of memory".
      if (!headersDone_ && !errbuf_[0]) return "reply header line too long";
      break;
    case CURLE_PARTIAL_FILE: return std::string("reply cut short: ") + errbuf_.data();
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
      if (proxyTLSFailed()) return "proxy " + quote(redactPassword(proxy_)) + ": " + errbuf_.data();
      break;
    default: break;
  }
  return errbuf_[0] ? errbuf_.data() : curl_easy_strerror(rc);
}

// Whether a TLS failure was the proxy's, not the server's: it came before any
// TLS of the server's own, which begins once the tunnel stands.
bool Transfer::proxyTLSFailed() const {
  if (!proxy_.starts_with("https:")) return false;
  long tunnel = 0;
  curl_easy_getinfo(easy_, CURLINFO_HTTP_CONNECTCODE, &tunnel);
  return !serverTLS_ || tunnel / 100 != 2;
}

// The request headers of one hop; libcurl would add "Accept: */*",
// "Expect: 100-continue" for large bodies and "Proxy-Connection" through a
// proxy.
void Transfer::setRequestHeaders(const std::string& referer) {
  curl_slist_free_all(headers_);
  headers_ = nullptr;
  for (const char* h : {"Accept:", "Expect:", "Proxy-Connection:", "Accept-Encoding: gzip"})
    headers_ = curl_slist_append(headers_, h);
  if (post_)
    headers_ = curl_slist_append(headers_, ("Content-Type: " + request_.contentType).c_str());
  if (!referer.empty()) headers_ = curl_slist_append(headers_, ("Referer: " + referer).c_str());
}

// Where the redirect from the request to url leads. A location that does not
// parse is the server's text, shown quoted, as the cause of this request.
Result<URL> Transfer::redirectTarget(const std::string& url, const std::string& next) const {
  auto checked = checkURL(next);
  if (checked) return *checked;
  if (!checked.error().parse) return std::unexpected(requestError(next, checked.error().cause));
  return std::unexpected(requestError(
      url, "bad redirect location " + quote(*location_) + ": " + checked.error().cause));
}

Result<> Transfer::start() {
  std::string url = request_.url;
  auto checked = checkURL(url);
  if (!checked) {
    if (checked.error().parse)
      return fail("parse " + quote(redactUnparsed(url)) + ": " + checked.error().cause);
    return std::unexpected(requestError(url, checked.error().cause));
  }
  std::string referer;
  for (int redirects = 0;;) {
    setRequestHeaders(referer);
    if (auto begun = beginHop(*checked); !begun) return begun;
    pumpUntil(&Transfer::headersIn);
    if (!headersDone_) return std::unexpected(requestError(url, cause(result_)));
    if (!redirecting_) return {};

    // However the redirect's body ends, or if it does not, the redirect stands.
    pumpUntil(&Transfer::never, Clock::now() + kRedirectBodyWait);
    std::string next = resolveReference(url, *location_);
    if (++redirects == kMaxRedirects)
      return std::unexpected(requestError(next, "stopped after 10 redirects"));
    auto target = redirectTarget(url, next);
    if (!target) return std::unexpected(target.error());
    bool downgrade = checked->https && !target->https;
    referer = downgrade ? "" : refererOf(checked->wire);
    // Only 307 and 308 promise that the same request may be sent again.
    if (status_.code != 307 && status_.code != 308) post_ = false;
    url = next;
    checked = std::move(*target);
  }
}

std::string Transfer::readTimedOut() const {
  return "timed out after " + seconds(request_.timeout) + " while reading the reply";
}

// The body has ended: a failure of libcurl's, or of the gzip data, or none.
Result<> Transfer::bodyEnd() {
  if (result_ == CURLE_OPERATION_TIMEDOUT && !stopped_) return fail(readTimedOut());
  if (result_ != CURLE_OK) return fail(cause(result_));
  if (gunzip_) return gunzip_->finish();
  return {};
}

Result<std::string_view> Transfer::next() {
  // What came with the headers is still to hand over; what was handed over
  // last time is done with.
  if (handedOver_) buffer_.clear();
  handedOver_ = false;
  if (paused_) {
    paused_ = false;
    curl_easy_pause(easy_, CURLPAUSE_CONT);
  }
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
  if (paused_) {
    paused_ = false;
    curl_easy_pause(easy_, CURLPAUSE_CONT);
  }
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
