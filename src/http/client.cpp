#include "http/client.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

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
#include "http/body_sink.h"
#include "http/curl_handle.h"
#include "http/phase_clock.h"
#include "http/proxy.h"
#include "http/redirect.h"
#include "http/reply_head.h"
#include "http/trust.h"
#include "http/url.h"

#ifndef QUORVANDEL_VERSION
#define QUORVANDEL_VERSION "dev"
#endif

namespace quorvandel::http {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr long kReceiveBuffer = 100 << 10;  // bytes per recv
// A redirect's own body is of no use: a short one is read so that the
// connection can carry the next request, anything longer or slower is left
// with its connection.
constexpr std::size_t kRedirectBodyLimit = 8 << 10;
// libcurl's own timers wake it sooner whenever it has work.
constexpr milliseconds kIdleWake{1000};
constexpr const char* kUserAgent = "quorvandel/" QUORVANDEL_VERSION;

// One request and its reply, from the first byte sent to the last received.
struct Hop {
  Target target;
  std::string proxy;  // "" when it goes direct
  ReplyHead head;
  std::size_t redirectBody = 0;  // bytes of the redirect's body passed by
  bool done = false;
  CURLcode result = CURLE_OK;
  std::optional<Error> stopped;                // our own reason for stopping libcurl
  std::array<char, CURL_ERROR_SIZE> errors{};  // libcurl's message
};

// What the pump drives libcurl to: the final reply's head, the next bytes
// of the body, or the end of the hop.
enum class Until { HeadersIn, Body, End };

}  // namespace

Result<> initialise() {
  if (CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK)
    return fail(std::string("libcurl: ") + curl_easy_strerror(rc));
  // The handshake's time limit is kept through OpenSSL's own callbacks; a
  // libcurl built on another TLS library would lose it without a word.
  const char* tls = curl_version_info(CURLVERSION_NOW)->ssl_version;
  if (!tls || !std::string_view(tls).starts_with("OpenSSL/"))
    return fail(std::string("libcurl speaks TLS through ") + (tls ? tls : "no library") +
                ", not OpenSSL, which the handshake's time limit needs");
  return {};
}

namespace {

// The bundle file and the directories libcurl verifies against by default:
// the system's.
struct DefaultRoots {
  std::string_view bundle, dirs;
};

DefaultRoots defaultRoots(CURL* easy) {
  char* bundle = nullptr;
  char* dirs = nullptr;
  curl_easy_getinfo(easy, CURLINFO_CAINFO, &bundle);
  curl_easy_getinfo(easy, CURLINFO_CAPATH, &dirs);
  return {bundle ? bundle : "", dirs ? dirs : ""};
}

}  // namespace

std::string systemTrustRoots() {
  EasyHandle easy(curl_easy_init());
  if (!easy) return "";
  DefaultRoots roots = defaultRoots(easy.get());
  return std::string(roots.bundle.empty() ? roots.dirs : roots.bundle);
}

TrustDefaults trustDefaults() {
  EasyHandle easy(curl_easy_init());
  const DefaultRoots curl = easy ? defaultRoots(easy.get()) : DefaultRoots{};
  return {.files = {std::string(curl.bundle), X509_get_default_cert_file()},
          .dirs = {std::string(curl.dirs), X509_get_default_cert_dir()}};
}

// One exchange: the libcurl handles and what has arrived of the reply.
class Transfer final : public Response {
 public:
  explicit Transfer(Request request)
      : request_(std::move(request)),
        word_(request_.method == Method::Post ? "Post" : "Get"),
        deadline_(Clock::now() + request_.limits.exchange),
        phases_(request_.limits.connect, request_.limits.handshake, Clock::now()),
        sink_(deadline_) {}

  ~Transfer() override { detach(); }

  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Follows redirects until a final reply's headers are in.
  Result<> start();

  int code() const override { return hop_.head.status().code; }
  const std::string& statusText() const override { return hop_.head.status().text; }
  Result<std::string_view> next() override;
  Result<> readAll(Buffer& out) override;

 private:
  Result<> openHandles();
  Result<> beginHop(Target target);
  void setProtocolAndLimits(EasyOptions& o, milliseconds left);
  void setProxy(EasyOptions& o);
  Result<> readTrustRoots();
  void setTrustRoots(EasyOptions& o);
  void setCallbacks(EasyOptions& o);
  Result<> setHeadersAndBody(EasyOptions& o);
  void detach();
  bool overTLS() const;

  void pump(Until until, Clock::time_point by = Clock::time_point::max());
  bool reached(Until until) const;
  void perform();
  bool stopAtPhaseLimit();
  void wait(Clock::time_point by);
  bool watchingPhases() const;
  void unpause();

  Result<> bodyEnd();
  std::string timedOut() const;
  std::string readTimedOut() const;
  std::string cause(CURLcode rc) const;
  Error::Kind kindOf(CURLcode rc) const;
  Error failure(CURLcode rc) const { return Error(cause(rc), kindOf(rc)); }
  long tunnelCode() const;
  bool tunnelRefused() const;
  std::optional<std::string> connectFailed() const;
  bool proxyTLSFailed() const;
  Error requestError(const std::string& url, const Error& why) const;

  static CURLcode onTLSContext(CURL* easy, void* context, void* self);
  static void onTLSState(const SSL* tls, int where, int ret);
  static std::size_t onHeader(char* data, std::size_t size, std::size_t n, void* self);
  static std::size_t onBody(char* data, std::size_t size, std::size_t n, void* self);
  std::size_t header(std::string_view line);
  std::size_t body(std::string_view bytes);

  Request request_;
  const std::string word_;  // the method as errors name it, redirects or not
  Clock::time_point deadline_;
  // Declared in the order that lets each be freed before what it uses.
  MultiHandle multi_;
  HeaderList headers_;       // of the current hop
  HeaderList proxyHeaders_;  // libcurl would add Proxy-Connection to a CONNECT
  EasyHandle easy_;
  bool attached_ = false;
  std::optional<TrustRoots> trust_;  // read for the first TLS peer
  Hop hop_;
  PhaseClock phases_;  // of the current hop
  BodySink sink_;      // of the final reply
};

Error Transfer::requestError(const std::string& url, const Error& why) const {
  return Error(word_ + " " + quote(shownURL(url)) + ": " + why.message(), why.kind());
}

std::size_t Transfer::onHeader(char* data, std::size_t size, std::size_t n, void* self) {
  return static_cast<Transfer*>(self)->header({data, size * n});
}

std::size_t Transfer::onBody(char* data, std::size_t size, std::size_t n, void* self) {
  return static_cast<Transfer*>(self)->body({data, size * n});
}

// Header lines arrive one by one, every header block of the hop.
std::size_t Transfer::header(std::string_view line) {
  if (auto taken = hop_.head.take(line); !taken) {
    hop_.stopped = taken.error();
    return 0;
  }
  return line.size();
}

// A reader that falls behind holds the server back instead of memory
// growing; libcurl hands the same bytes again once unpaused.
std::size_t Transfer::body(std::string_view bytes) {
  if (hop_.head.redirects()) {
    hop_.redirectBody += bytes.size();
    return hop_.redirectBody > kRedirectBodyLimit ? 0 : bytes.size();
  }
  auto taken = sink_.take(bytes, hop_.head.gzip());
  if (!taken) {
    const bool late = taken.error().kind() == Error::Kind::Deadline;
    hop_.stopped = late ? Error(readTimedOut(), Error::Kind::Deadline) : taken.error();
    return 0;
  }
  return *taken ? bytes.size() : CURL_WRITEFUNC_PAUSE;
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
  hop_.head = ReplyHead(hop_.target.url.https);
  const std::string& url = hop_.target.url.text;
  auto proxy = proxyFor(hop_.target.url, request_.environment.proxies);
  if (!proxy)
    return std::unexpected(requestError(url, Error(proxy.error().message(), Error::Kind::Proxy)));
  hop_.proxy = *proxy;
  if (auto read = readTrustRoots(); !read) return std::unexpected(requestError(url, read.error()));
  // Reading the roots is no part of connecting: the hop starts after it.
  const auto start = Clock::now();
  phases_ = PhaseClock(request_.limits.connect, request_.limits.handshake, start);
  auto left = std::chrono::duration_cast<milliseconds>(deadline_ - start);
  if (left.count() <= 0)
    return std::unexpected(requestError(url, Error(timedOut(), Error::Kind::Deadline)));

  EasyOptions options(easy_.get());
  setProtocolAndLimits(options, left);
  setProxy(options);
  setTrustRoots(options);
  setCallbacks(options);
  if (auto set = setHeadersAndBody(options); !set)
    return std::unexpected(requestError(url, set.error()));
  if (options.result() != CURLE_OK)
    return std::unexpected(requestError(url, Error(std::string("libcurl refused an option: ") +
                                                   curl_easy_strerror(options.result()))));
  if (CURLMcode added = curl_multi_add_handle(multi_.get(), easy_.get()); added != CURLM_OK)
    return std::unexpected(requestError(url, Error(curl_multi_strerror(added))));
  attached_ = true;
  return {};
}

void Transfer::setProtocolAndLimits(EasyOptions& o, milliseconds left) {
  o.set(CURLOPT_URL, hop_.target.url.wire.c_str());
  o.set(CURLOPT_PATH_AS_IS, 1L);
  o.set(CURLOPT_PROTOCOLS_STR, "http,https");
  o.set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  o.set(CURLOPT_FOLLOWLOCATION, 0L);
  o.set(CURLOPT_USERAGENT, kUserAgent);
  // Receiving 100 KB at a time instead of libcurl's 16 KB takes a tenth of
  // the receive and poll calls on a large body: whole bodies read several per
  // cent faster, and a streamed piece still arrives with the first recv that
  // holds it.
  o.set(CURLOPT_BUFFERSIZE, kReceiveBuffer);
  // libcurl's sockets send with MSG_NOSIGNAL, so it need not swap the
  // SIGPIPE handler on every call, which costs two system calls each time a
  // streamed piece is read. A write to a closed standard output still ends
  // the program as it ends any command-line tool.
  o.set(CURLOPT_NOSIGNAL, 1L);
  // A name lookup runs in a thread of libcurl's that no limit of ours can
  // stop, and freeing the handles would wait for it, long after the
  // deadline; the process ends instead, and the thread with it.
  o.set(CURLOPT_QUICK_EXIT, 1L);
  o.set(CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
  // Our own limits on connecting and the handshakes apply; this is a backstop.
  const Limits& limits = request_.limits;
  o.set(CURLOPT_CONNECTTIMEOUT_MS,
        static_cast<long>((limits.connect + 2 * limits.handshake).count()));
}

void Transfer::setProxy(EasyOptions& o) {
  o.set(CURLOPT_PROXY, hop_.proxy.c_str());
  o.set(CURLOPT_NOPROXY, "");
  // A CONNECT carries Host, User-Agent and the proxy's credentials alone.
  o.set(CURLOPT_HEADEROPT, CURLHEADER_SEPARATE);
  o.set(CURLOPT_PROXYHEADER, proxyHeaders_.get());
  o.set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
}

bool Transfer::overTLS() const { return hop_.target.url.https || hop_.proxy.starts_with("https:"); }

// Roots of our own reach each TLS context as it is made, the server's and an
// HTTPS proxy's alike, so libcurl loads none of its own.
void Transfer::setTrustRoots(EasyOptions& o) {
  if (!overTLS() || trust_->systemDefaults()) return;
  for (CURLoption option :
       {CURLOPT_CAINFO, CURLOPT_CAPATH, CURLOPT_PROXY_CAINFO, CURLOPT_PROXY_CAPATH})
    o.set(option, nullptr);
}

void Transfer::setCallbacks(EasyOptions& o) {
  o.set(CURLOPT_ERRORBUFFER, hop_.errors.data());
  o.set(CURLOPT_SSL_CTX_FUNCTION, &Transfer::onTLSContext);
  o.set(CURLOPT_SSL_CTX_DATA, this);
  o.set(CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
  o.set(CURLOPT_HEADERDATA, this);
  o.set(CURLOPT_WRITEFUNCTION, &Transfer::onBody);
  o.set(CURLOPT_WRITEDATA, this);
}

// libcurl would add "Accept: */*", "Expect: 100-continue" for large bodies
// and "Proxy-Connection" through a proxy.
Result<> Transfer::setHeadersAndBody(EasyOptions& o) {
  const Target& target = hop_.target;
  std::vector<std::string> lines = {
      "Accept:", "Expect:", "Proxy-Connection:", "Accept-Encoding: gzip"};
  if (target.post) lines.push_back("Content-Type: " + request_.contentType);
  if (!target.referer.empty()) lines.push_back("Referer: " + target.referer);
  headers_ = headerList(lines);
  if (!headers_) return fail("libcurl could not start a transfer");
  o.set(CURLOPT_HTTPHEADER, headers_.get());
  if (target.post) {
    o.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body.size()));
    o.set(CURLOPT_POSTFIELDS, request_.body.data());
  } else {
    o.set(CURLOPT_HTTPGET, 1L);
  }
  return {};
}

// Read once, for the first hop that speaks TLS, within the exchange's
// deadline: the roots may come from a pipe, slowly or never.
Result<> Transfer::readTrustRoots() {
  if (trust_ || !overTLS()) return {};
  const DefaultRoots system = defaultRoots(easy_.get());
  const Environment& env = request_.environment;
  auto roots = trustRoots(env.certFile, env.certDirs, env.certDirFiles, system.bundle, system.dirs,
                          {.deadline = deadline_});
  if (!roots && roots.error().kind() == Error::Kind::Deadline)
    return fail(timedOut(), Error::Kind::Deadline);
  if (!roots) return std::unexpected(roots.error());
  trust_ = std::move(*roots);
  return {};
}

// Until the request goes out, connecting and the handshakes keep limits of
// their own; after that the deadline alone counts.
bool Transfer::watchingPhases() const {
  if (hop_.head.complete()) return false;
  curl_off_t pretransfer = 0;
  curl_easy_getinfo(easy_.get(), CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
  return pretransfer == 0;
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
  auto* transfer = static_cast<Transfer*>(self);
  if (transfer->trust_ && !transfer->trust_->useIn(ctx)) return CURLE_OUT_OF_MEMORY;
  // libcurl hands over each new TLS context just before its handshake
  // starts, and the context tells when it is done.
  transfer->phases_.handshakeBegins(Clock::now());
  SSL_CTX_set_ex_data(ctx, transferIndex(), transfer);
  SSL_CTX_set_info_callback(ctx, &Transfer::onTLSState);
  return CURLE_OK;
}

void Transfer::onTLSState(const SSL* tls, int where, int) {
  if (!(where & SSL_CB_HANDSHAKE_DONE)) return;
  auto* self = static_cast<Transfer*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(tls), transferIndex()));
  if (self) self->phases_.handshakeEnds(Clock::now());
}

// Drives libcurl until it has reached `until`, or the hop is done, or `by`
// has come: perform, check the clock, wait.
void Transfer::pump(Until until, Clock::time_point by) {
  while (!reached(until) && Clock::now() < by) {
    perform();
    if (reached(until) || stopAtPhaseLimit()) return;
    wait(by);
  }
}

bool Transfer::reached(Until until) const {
  if (hop_.done) return true;
  switch (until) {
    case Until::HeadersIn: return hop_.head.complete();
    case Until::Body: return sink_.waiting();
    case Until::End: break;
  }
  return false;
}

void Transfer::perform() {
  int running = 0;
  curl_multi_perform(multi_.get(), &running);
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi_.get(), &queued)) {
    if (msg->msg != CURLMSG_DONE) continue;
    hop_.done = true;
    hop_.result = msg->data.result;
  }
}

// Ends the hop when connecting or a handshake has run past its limit.
bool Transfer::stopAtPhaseLimit() {
  if (!watchingPhases()) return false;
  auto expired = phases_.expired(Clock::now());
  if (!expired) return false;
  hop_.stopped = Error(*expired, Error::Kind::Connect);
  hop_.done = true;
  hop_.result = CURLE_OPERATION_TIMEDOUT;
  return true;
}

// Sleeps until libcurl has work, a phase may run out, the observer of the
// wait is due, or `by` has come.
void Transfer::wait(Clock::time_point by) {
  const auto now = Clock::now();
  milliseconds wake = kIdleWake;
  if (watchingPhases()) wake = std::min(wake, phases_.left(now));
  if (request_.waiting) {
    if (auto again = request_.waiting->stillWaiting())
      wake = std::min(wake, *again);
    else
      request_.waiting = nullptr;
  }
  if (by != Clock::time_point::max())
    wake = std::min(wake, std::chrono::ceil<milliseconds>(by - now));
  curl_multi_poll(multi_.get(), nullptr, 0,
                  static_cast<int>(std::max(wake, milliseconds(0)).count()), nullptr);
}

std::string Transfer::cause(CURLcode rc) const {
  if (hop_.stopped) return hop_.stopped->message();
  const char* said = hop_.errors.data();
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT: return timedOut();
    case CURLE_COULDNT_CONNECT:
      if (auto failed = connectFailed()) return *failed;
      break;
    case CURLE_OUT_OF_MEMORY:
      // libcurl's buffer for one header line refuses to grow past 100 KB
      // and says only "out of memory".
      if (!hop_.head.complete() && !said[0]) return "reply header line too long";
      break;
    case CURLE_PARTIAL_FILE: return std::string("reply cut short: ") + said;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
      if (proxyTLSFailed()) return "proxy " + quote(shownURL(hop_.proxy)) + ": " + said;
      break;
    default: break;
  }
  return said[0] ? said : curl_easy_strerror(rc);
}

// What failed, for the hints: libcurl's code, and what our own checks saw.
Error::Kind Transfer::kindOf(CURLcode rc) const {
  using Kind = Error::Kind;
  if (hop_.stopped) return hop_.stopped->kind();
  const bool viaProxy = !hop_.proxy.empty();
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT: return Kind::Deadline;
    case CURLE_COULDNT_RESOLVE_HOST: return Kind::Name;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY: return Kind::Proxy;
    case CURLE_COULDNT_CONNECT: return viaProxy ? Kind::Proxy : Kind::Connect;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE: return Kind::Certificate;
    case CURLE_SSL_CONNECT_ERROR: return proxyTLSFailed() ? Kind::Proxy : Kind::Connect;
    default: return tunnelRefused() ? Kind::Proxy : Kind::Failure;
  }
}

// The status the proxy answered the CONNECT with; 0 when there was none.
long Transfer::tunnelCode() const {
  long code = 0;
  curl_easy_getinfo(easy_.get(), CURLINFO_HTTP_CONNECTCODE, &code);
  return code;
}

// The proxy answered the CONNECT with anything but a success.
bool Transfer::tunnelRefused() const { return !hop_.proxy.empty() && tunnelCode() >= 300; }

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
  auto peer = endpointOf(hop_.proxy.empty() ? hop_.target.url.wire : hop_.proxy);
  if (!peer) return std::nullopt;
  return "Failed to connect to " + peer->host + " port " + std::to_string(peer->port) + ": " +
         std::strerror(static_cast<int>(err));
}

// Whether a TLS failure was the proxy's, not the server's: it came before any
// TLS of the server's own, which begins once the tunnel stands.
bool Transfer::proxyTLSFailed() const {
  if (!hop_.proxy.starts_with("https:")) return false;
  return !hop_.target.url.https || tunnelCode() / 100 != 2;
}

Result<> Transfer::start() {
  // The wait begins with the exchange.
  if (request_.waiting && !request_.waiting->stillWaiting()) request_.waiting = nullptr;
  auto checked = checkURL(request_.url);
  if (!checked && !checked.error().parses)
    return fail("parse " + quote(shownURL(request_.url)) + ": " + checked.error().cause);
  if (!checked) return std::unexpected(requestError(request_.url, Error(checked.error().cause)));
  if (auto opened = openHandles(); !opened)
    return std::unexpected(requestError(request_.url, opened.error()));
  Target target{.url = std::move(*checked), .post = request_.method == Method::Post};
  for (int redirects = 1;; ++redirects) {
    if (auto begun = beginHop(std::move(target)); !begun) return begun;
    pump(Until::HeadersIn);
    if (!hop_.head.complete())
      return std::unexpected(requestError(hop_.target.url.text, failure(hop_.result)));
    if (!hop_.head.redirects()) return {};
    // However the redirect's body ends, or if it does not, the redirect stands.
    pump(Until::End, Clock::now() + request_.limits.redirectBody);
    auto next = nextHop(hop_.target, code(), *hop_.head.location(), redirects);
    if (!next) return std::unexpected(requestError(next.error().url, Error(next.error().cause)));
    target = std::move(*next);
  }
}

std::string Transfer::timedOut() const {
  return "timed out after " + seconds(request_.limits.exchange);
}

std::string Transfer::readTimedOut() const { return timedOut() + " while reading the reply"; }

// The body has ended: a failure of libcurl's, or of the gzip data, or none.
Result<> Transfer::bodyEnd() {
  if (hop_.result == CURLE_OPERATION_TIMEDOUT && !hop_.stopped)
    return fail(readTimedOut(), Error::Kind::Deadline);
  if (hop_.result != CURLE_OK) return std::unexpected(failure(hop_.result));
  return sink_.finish();
}

void Transfer::unpause() { curl_easy_pause(easy_.get(), CURLPAUSE_CONT); }

Result<std::string_view> Transfer::next() {
  if (sink_.release()) unpause();
  pump(Until::Body);
  if (sink_.waiting()) return sink_.handOver();
  if (auto end = bodyEnd(); !end) return std::unexpected(end.error());
  return std::string_view();
}

Result<> Transfer::readAll(Buffer& out) {
  const bool refused = sink_.release();
  sink_.collectInto(out);
  if (refused) unpause();
  pump(Until::End);
  return bodyEnd();
}

Result<std::unique_ptr<Response>> CurlTransport::send(Request request) {
  auto transfer = std::make_unique<Transfer>(std::move(request));
  if (auto started = transfer->start(); !started) return std::unexpected(started.error());
  return std::unique_ptr<Response>(std::move(transfer));
}

}  // namespace quorvandel::http
