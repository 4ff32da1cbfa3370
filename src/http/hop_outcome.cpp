#include "http/hop_outcome.h"

#include <cerrno>
#include <cstring>

#include "base/quote.h"
#include "http/phase_clock.h"

namespace quorvandel::http {

namespace {

bool deadlinePassed(const HopOutcome& o) {
  return o.stop == Stop::Deadline || (o.stop == Stop::None && o.code == CURLE_OPERATION_TIMEDOUT);
}

bool rootsTimedOut(const HopOutcome& o) {
  return o.stop == Stop::Roots && o.cause && ranOutOfTime(*o.cause);
}

// The proxy answered the CONNECT with anything but a success.
bool tunnelRefused(const HopOutcome& o) { return !o.proxy.empty() && o.tunnelStatus >= 300; }

// Whether a TLS failure was the proxy's, not the server's: it came before any
// TLS of the server's own, which begins once the tunnel stands.
bool proxyTLSFailed(const HopOutcome& o) {
  if (!o.proxy.starts_with("https:")) return false;
  return !o.url.https || o.tunnelStatus / 100 != 2;
}

// libcurl's buffer for one header line refuses to grow past 100 KB and says
// only "out of memory".
bool headerLineTooLong(const HopOutcome& o) {
  return o.code == CURLE_OUT_OF_MEMORY && !o.headComplete && o.said.empty();
}

// "Failed to connect to H port P: reason" when no connection could be made:
// libcurl's words, without the time it took, which varies from run to run,
// and with the system's reason, which says more than libcurl's summary. H and
// P are the proxy's when there is one. None when a connection stood, and the
// proxy refused the tunnel, say.
std::optional<std::string> connectFailed(const HopOutcome& o) {
  if (o.systemError == 0 || o.connected) return std::nullopt;
  auto peer = endpointOf(o.proxy.empty() ? o.url.wire : o.proxy);
  if (!peer) return std::nullopt;
  return "Failed to connect to " + peer->host + " port " + std::to_string(peer->port) + ": " +
         std::strerror(o.systemError);
}

std::string libcurlCause(const HopOutcome& o) {
  switch (o.code) {
    case CURLE_COULDNT_CONNECT:
      if (auto failed = connectFailed(o)) return *failed;
      break;
    case CURLE_OUT_OF_MEMORY:
      if (headerLineTooLong(o)) return "reply header line too long";
      break;
    case CURLE_PARTIAL_FILE: return "reply cut short: " + o.said;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
      if (proxyTLSFailed(o)) return "proxy " + quote(shownURL(o.proxy)) + ": " + o.said;
      break;
    default: break;
  }
  return o.said.empty() ? curl_easy_strerror(o.code) : o.said;
}

std::string causeOf(const HopOutcome& o) {
  if (deadlinePassed(o) || rootsTimedOut(o)) {
    const std::string late = "timed out after " + seconds(o.limits.exchange);
    return o.headComplete ? late + " while reading the reply" : late;
  }
  switch (o.stop) {
    case Stop::None: return libcurlCause(o);
    case Stop::ConnectLimit: return "timed out connecting after " + seconds(o.limits.connect);
    case Stop::HandshakeLimit:
      return "TLS handshake timed out after " + seconds(o.limits.handshake);
    default: return o.cause ? o.cause->message() : "";
  }
}

Failed failedByCode(const HopOutcome& o) {
  switch (o.code) {
    case CURLE_OPERATION_TIMEDOUT: return Failed::TimeLimit;
    case CURLE_COULDNT_RESOLVE_HOST: return Failed::Name;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY: return Failed::Proxy;
    case CURLE_COULDNT_CONNECT: return o.proxy.empty() ? Failed::Connection : Failed::Proxy;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE: return Failed::Certificate;
    case CURLE_SSL_CONNECT_ERROR: return proxyTLSFailed(o) ? Failed::Proxy : Failed::Connection;
    default: break;
  }
  if (tunnelRefused(o)) return Failed::Proxy;
  const bool reply = o.code == CURLE_PARTIAL_FILE || headerLineTooLong(o);
  return reply ? Failed::Reply : Failed::Other;
}

Failed failed(const HopOutcome& o) {
  switch (o.stop) {
    case Stop::None: return failedByCode(o);
    case Stop::Deadline: return Failed::TimeLimit;
    case Stop::ConnectLimit: return Failed::Connection;
    case Stop::HandshakeLimit: return proxyTLSFailed(o) ? Failed::Proxy : Failed::Connection;
    case Stop::Reader: return Failed::Reply;
    case Stop::Roots: return rootsTimedOut(o) ? Failed::TimeLimit : Failed::Other;
    case Stop::Proxy: return Failed::Proxy;
  }
  return Failed::Other;
}

Stage stageOf(const HopOutcome& o) {
  if (o.stop == Stop::Proxy) return Stage::Start;
  if (o.stop == Stop::Roots) return Stage::Roots;
  if (o.headComplete) return Stage::Body;
  if (o.replyBegun) return Stage::Head;
  if (o.requestSent) return Stage::Waiting;
  if (o.handshaking) return Stage::Handshake;
  return Stage::Connecting;
}

Symptom symptomOf(const HopOutcome& o) {
  if (o.stop == Stop::HandshakeLimit) return Symptom::Stalled;
  if (o.stop != Stop::None) return Symptom::None;
  switch (o.code) {
    case CURLE_GOT_NOTHING: return Symptom::EmptyReply;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR: return o.systemError == ECONNRESET ? Symptom::Reset : Symptom::None;
    case CURLE_SSL_CONNECT_ERROR:
      // OpenSSL's words for a first record that is no TLS at all.
      return o.said.contains("wrong version number") ? Symptom::NotTLS : Symptom::None;
    default: return Symptom::None;
  }
}

}  // namespace

Error hopError(const HopOutcome& o) {
  Failure failure{.what = failed(o), .stage = stageOf(o), .symptom = symptomOf(o)};
  if (rootsTimedOut(o)) failure.rootsFile = o.cause->detail<Failure>()->rootsFile;
  Error error = o.cause ? Error(causeOf(o), *o.cause) : Error(causeOf(o));
  return std::move(error).with(std::move(failure)).with(o.route);
}

}  // namespace quorvandel::http
