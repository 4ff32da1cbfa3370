#include "http/client.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/memory.h"
#include "http/body_sink.h"
#include "http/curl_handle.h"
#include "http/hop_outcome.h"
#include "http/hop_plan.h"
#include "http/phase_clock.h"
#include "http/proxy.h"
#include "http/redirect.h"
#include "http/reply_head.h"
#include "http/trust.h"
#include "http/url.h"

namespace quorvandel::http {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A redirect's own body is of no use: a short one is read so that the
// connection can carry the next request, anything longer or slower is left
// with its connection.
constexpr std::size_t kRedirectBodyLimit = 8 << 10;
// libcurl's own timers wake it sooner whenever it has work.
constexpr milliseconds kIdleWake{1000};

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
  return {.bundle = std::string(curl.bundle),
          .files = {X509_get_default_cert_file()},
          .dirs = {std::string(curl.dirs), X509_get_default_cert_dir()}};
}

namespace {

// One request and its reply, from the first byte sent to the last received:
// its plan, and what libcurl and our readers made of it. libcurl's callbacks
// are handed the hop.
struct Hop {
  Hop(HopPlan p, BodySink& s, const Limits& limits, Clock::time_point start)
      : plan(std::move(p)),
        head(plan.target.url.https),
        phases(limits.connect, limits.handshake, start),
        sink(s) {}

  HopPlan plan;
  HopLists lists;
  ReplyHead head;
  PhaseClock phases;
  BodySink& sink;  // of the final reply
  bool replyBegun = false;
  std::size_t redirectBody = 0;  // bytes of the redirect's body passed by
  bool done = false;
  CURLcode result = CURLE_OK;
  Stop stop = Stop::None;  // our own reason for stopping libcurl
  std::optional<Error> cause;
  std::array<char, CURL_ERROR_SIZE> errors{};  // libcurl's message

  bool reached(Until until) const;
  bool watchingPhases(CURL* easy) const;
  bool stopAtPhaseLimit(CURL* easy);

  static std::size_t onHeader(char* data, std::size_t size, std::size_t n, void* self);
  static std::size_t onBody(char* data, std::size_t size, std::size_t n, void* self);
  static CURLcode onTLSContext(CURL* easy, void* context, void* self);
  static void onTLSState(const SSL* tls, int where, int ret);
};

bool Hop::reached(Until until) const {
  if (done) return true;
  switch (until) {
    case Until::HeadersIn: return head.complete();
    case Until::Body: return sink.waiting();
    case Until::End: break;
  }
  return false;
}

// Until the request goes out, connecting and the handshakes keep limits of
// their own; after that the deadline alone counts.
bool Hop::watchingPhases(CURL* easy) const {
  if (head.complete()) return false;
  curl_off_t pretransfer = 0;
  curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
  return pretransfer == 0;
}

// Ends the hop when connecting or a handshake has run past its limit.
bool Hop::stopAtPhaseLimit(CURL* easy) {
  if (!watchingPhases(easy)) return false;
  auto expired = phases.expired(Clock::now());
  if (!expired) return false;
  stop = *expired == PhaseClock::Phase::Handshake ? Stop::HandshakeLimit : Stop::ConnectLimit;
  done = true;
  result = CURLE_OPERATION_TIMEDOUT;
  return true;
}

// Header lines arrive one by one, every header block of the hop.
std::size_t Hop::onHeader(char* data, std::size_t size, std::size_t n, void* self) {
  auto& hop = *static_cast<Hop*>(self);
  const std::string_view line(data, size * n);
  hop.replyBegun = true;
  if (auto taken = hop.head.take(line); !taken) {
    hop.stop = Stop::Reader;
    hop.cause = taken.error();
    return 0;
  }
  return line.size();
}

// A reader that falls behind holds the server back instead of memory
// growing; libcurl hands the same bytes again once unpaused.
std::size_t Hop::onBody(char* data, std::size_t size, std::size_t n, void* self) {
  auto& hop = *static_cast<Hop*>(self);
  const std::string_view bytes(data, size * n);
  if (hop.head.redirects()) {
    hop.redirectBody += bytes.size();
    return hop.redirectBody > kRedirectBodyLimit ? 0 : bytes.size();
  }
  auto taken = hop.sink.take(bytes, hop.head.gzip());
  if (taken) return *taken ? bytes.size() : CURL_WRITEFUNC_PAUSE;
  if (ranOutOfTime(taken.error())) {
    hop.stop = Stop::Deadline;
  } else {
    hop.stop = Stop::Reader;
    hop.cause = taken.error();
  }
  return 0;
}

// Where a TLS context keeps its hop.
int hopIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

CURLcode Hop::onTLSContext(CURL*, void* context, void* self) {
  auto* ctx = static_cast<SSL_CTX*>(context);
  auto* hop = static_cast<Hop*>(self);
  if (hop->plan.roots && !hop->plan.roots->useIn(ctx)) return CURLE_OUT_OF_MEMORY;
  // libcurl hands over each new TLS context just before its handshake
  // starts, and the context tells when it is done.
  hop->phases.handshakeBegins(Clock::now());
  SSL_CTX_set_ex_data(ctx, hopIndex(), hop);
  SSL_CTX_set_info_callback(ctx, &Hop::onTLSState);
  return CURLE_OK;
}

void Hop::onTLSState(const SSL* tls, int where, int) {
  if (!(where & SSL_CB_HANDSHAKE_DONE)) return;
  auto* hop = static_cast<Hop*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(tls), hopIndex()));
  if (hop) hop->phases.handshakeEnds(Clock::now());
}

// One exchange: the libcurl handles, the pump that drives them, and where
// the final reply's body goes. Each hop's settings are its plan's, and how
// it ended is gathered into its outcome.
class Transfer final : public Response {
 public:
  explicit Transfer(Request request)
      : request_(std::move(request)),
        word_(request_.method == Method::Post ? "Post" : "Get"),
        deadline_(Clock::now() + request_.limits.exchange),
        sink_(deadline_) {}

  ~Transfer() override { detach(); }

  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Follows redirects until a final reply's headers are in.
  Result<> start();

  int code() const override { return hop_->head.status().code; }
  const std::string& statusText() const override { return hop_->head.status().text; }
  const Route& route() const override { return hop_->plan.route; }
  Result<std::string_view> next() override;
  Result<> readAll(Buffer& out) override;

 private:
  Result<> beginHop(Target target);
  Error stoppedBefore(const Target& target, Stop why, std::optional<Error> cause = {}) const;
  Result<> readTrustRoots(const URL& url, std::string_view proxy);
  HopOutcome outcome() const;
  void detach();

  void pump(Until until, Clock::time_point by = Clock::time_point::max());
  void perform();
  void wait(Clock::time_point by);
  Result<> bodyEnd();

  Request request_;
  const std::string_view word_;  // the method as errors name it, redirects or not
  Clock::time_point deadline_;
  // Declared in the order that lets each be freed before what it uses.
  MultiHandle multi_;
  BodySink sink_;                    // of the final reply
  std::optional<TrustRoots> trust_;  // read for the first TLS peer
  std::optional<Hop> hop_;
  EasyHandle easy_;
  bool attached_ = false;
};

Result<> Transfer::start() {
  // The wait begins with the exchange.
  if (request_.waiting && !request_.waiting->stillWaiting()) request_.waiting = nullptr;
  auto checked = checkURL(request_.url);
  if (!checked) return fail(requestError(word_, request_.url, checked.error()));
  multi_.reset(curl_multi_init());
  easy_.reset(curl_easy_init());
  if (!multi_ || !easy_)
    return fail(requestError(word_, request_.url, Error("libcurl could not start a transfer")));
  Target target{.url = std::move(*checked), .post = request_.method == Method::Post};
  for (int redirects = 1;; ++redirects) {
    if (auto begun = beginHop(std::move(target)); !begun) return begun;
    pump(Until::HeadersIn);
    if (!hop_->head.complete())
      return fail(requestError(word_, hop_->plan.target.url.text, hopError(outcome())));
    if (!hop_->head.redirects()) return {};
    // However the redirect's body ends, or if it does not, the redirect stands.
    pump(Until::End, Clock::now() + request_.limits.redirectBody);
    auto next = nextHop(hop_->plan.target, code(), *hop_->head.location(), redirects, word_);
    if (!next) return fail(std::move(next.error()).with(route()));
    target = std::move(*next);
  }
}

Result<> Transfer::beginHop(Target target) {
  detach();
  auto proxy = proxyFor(target.url, request_.environment.proxies);
  if (!proxy) return fail(stoppedBefore(target, Stop::Proxy, proxy.error()));
  if (auto read = readTrustRoots(target.url, *proxy); !read)
    return fail(stoppedBefore(target, Stop::Roots, read.error()));
  // Reading the roots is no part of connecting: the hop starts after it.
  const auto start = Clock::now();
  const auto left = std::chrono::duration_cast<milliseconds>(deadline_ - start);
  if (left.count() <= 0) return fail(stoppedBefore(target, Stop::Deadline));
  const TrustRoots* roots = trust_ ? &*trust_ : nullptr;
  // The hop before, whose header lists and error buffer the handle still
  // names, is kept until this one takes its place.
  Hop& hop = hop_.emplace(planHop(std::move(target), request_, std::move(*proxy), roots, left),
                          sink_, request_.limits, start);
  const HopHooks hooks{.errors = hop.errors.data(),
                       .onHeader = &Hop::onHeader,
                       .onBody = &Hop::onBody,
                       .onTLSContext = &Hop::onTLSContext,
                       .self = &hop};
  const std::string& url = hop.plan.target.url.text;
  if (auto set = applyPlan(easy_.get(), hop.plan, hooks, hop.lists); !set)
    return fail(requestError(word_, url, set.error()));
  if (CURLMcode added = curl_multi_add_handle(multi_.get(), easy_.get()); added != CURLM_OK)
    return fail(requestError(word_, url, Error(curl_multi_strerror(added))));
  attached_ = true;
  return {};
}

// The error of a hop that ended before libcurl was given it.
Error Transfer::stoppedBefore(const Target& target, Stop why, std::optional<Error> cause) const {
  const HopOutcome outcome{.url = target.url,
                           .route = routeOf(target.url, request_.environment.proxies),
                           .limits = request_.limits,
                           .stop = why,
                           .cause = std::move(cause)};
  return requestError(word_, target.url.text, hopError(outcome));
}

// Read once, for the first hop that speaks TLS, within the exchange's
// deadline: the roots may come from a pipe, slowly or never.
Result<> Transfer::readTrustRoots(const URL& url, std::string_view proxy) {
  if (trust_ || !overTLS(url, proxy)) return {};
  const DefaultRoots system = defaultRoots(easy_.get());
  const Environment& env = request_.environment;
  auto roots = trustRoots(env.certFile, env.certDirs, env.certDirFiles, system.bundle, system.dirs,
                          {.deadline = deadline_});
  if (!roots) return std::unexpected(roots.error());
  trust_ = std::move(*roots);
  return {};
}

// What libcurl and our readers made of the hop that ran.
HopOutcome Transfer::outcome() const {
  const Hop& hop = *hop_;
  HopOutcome o{.url = hop.plan.target.url,
               .proxy = hop.plan.proxy,
               .route = hop.plan.route,
               .limits = request_.limits,
               .code = hop.result,
               .said = hop.errors.data(),
               .handshaking = hop.phases.handshaking(),
               .replyBegun = hop.replyBegun,
               .headComplete = hop.head.complete(),
               .stop = hop.stop,
               .cause = hop.cause};
  long tunnel = 0;
  long err = 0;
  curl_off_t connected = 0;
  curl_off_t pretransfer = 0;
  curl_easy_getinfo(easy_.get(), CURLINFO_HTTP_CONNECTCODE, &tunnel);
  curl_easy_getinfo(easy_.get(), CURLINFO_OS_ERRNO, &err);
  curl_easy_getinfo(easy_.get(), CURLINFO_CONNECT_TIME_T, &connected);
  curl_easy_getinfo(easy_.get(), CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
  o.tunnelStatus = tunnel;
  o.systemError = static_cast<int>(err);
  o.connected = connected > 0;
  o.requestSent = pretransfer > 0;
  return o;
}

void Transfer::detach() {
  if (attached_) curl_multi_remove_handle(multi_.get(), easy_.get());
  attached_ = false;
}

// Drives libcurl until it has reached `until`, or the hop is done, or `by`
// has come: perform, check the clock, wait.
void Transfer::pump(Until until, Clock::time_point by) {
  while (!hop_->reached(until) && Clock::now() < by) {
    perform();
    if (hop_->reached(until) || hop_->stopAtPhaseLimit(easy_.get())) return;
    wait(by);
  }
}

void Transfer::perform() {
  int running = 0;
  curl_multi_perform(multi_.get(), &running);
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi_.get(), &queued)) {
    if (msg->msg != CURLMSG_DONE) continue;
    hop_->done = true;
    hop_->result = msg->data.result;
  }
}

// Sleeps until libcurl has work, a phase may run out, the observer of the
// wait is due, or `by` has come.
void Transfer::wait(Clock::time_point by) {
  const auto now = Clock::now();
  milliseconds wake = kIdleWake;
  if (hop_->watchingPhases(easy_.get())) wake = std::min(wake, hop_->phases.left(now));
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

// The body has ended: a failure of libcurl's, or of our readers, the gzip
// data's end included, or none.
Result<> Transfer::bodyEnd() {
  Hop& hop = *hop_;
  if (hop.result == CURLE_OK && hop.stop == Stop::None) {
    auto finished = sink_.finish();
    if (finished) return {};
    hop.stop = Stop::Reader;
    hop.cause = finished.error();
  }
  return fail(hopError(outcome()));
}

Result<std::string_view> Transfer::next() {
  if (sink_.release()) curl_easy_pause(easy_.get(), CURLPAUSE_CONT);
  pump(Until::Body);
  if (sink_.waiting()) return sink_.handOver();
  if (auto end = bodyEnd(); !end) return std::unexpected(end.error());
  return std::string_view();
}

Result<> Transfer::readAll(Buffer& out) {
  const bool refused = sink_.release();
  sink_.collectInto(out);
  if (refused) curl_easy_pause(easy_.get(), CURLPAUSE_CONT);
  pump(Until::End);
  return bodyEnd();
}

}  // namespace

Result<std::unique_ptr<Response>> CurlTransport::send(Request request) {
  auto transfer = std::make_unique<Transfer>(std::move(request));
  if (auto started = transfer->start(); !started) return std::unexpected(started.error());
  return std::unique_ptr<Response>(std::move(transfer));
}

}  // namespace quorvandel::http
