#pragma once
// How a hop ended, gathered into one value once it is over: what libcurl
// said and saw, how far the hop got, and which rule of ours stopped it. One
// pure function words the error it becomes and says what failed.

#include <curl/curl.h>

#include <optional>
#include <string>

#include "base/error.h"
#include "http/failure.h"
#include "http/transport.h"
#include "http/url.h"

namespace quorvandel::http {

// Which of our own rules ended the hop, if one did.
enum class Stop {
  None,            // libcurl ended it by itself: its code says how
  Deadline,        // the exchange's time limit ran out
  ConnectLimit,    // connecting ran past its own limit
  HandshakeLimit,  // a TLS handshake ran past its own limit
  Reader,          // our reader refused the reply's head or body: the cause says why
  Roots,           // the trust roots could not be read: the cause says why
  Proxy,           // the proxy variable names no proxy we can use: the cause says why
};

struct HopOutcome {
  // Where the hop went.
  URL url;
  std::string proxy;  // as libcurl was given it; "" when it went direct
  Route route;
  Limits limits;

  // What libcurl said, and how far it got.
  CURLcode code = CURLE_OK;
  std::string said;          // its error buffer
  long tunnelStatus = 0;     // the proxy's answer to the CONNECT; 0 when none came
  int systemError = 0;       // the errno of the last system call that failed
  bool connected = false;    // a TCP connection stood, to the proxy when there is one
  bool requestSent = false;  // connecting and the handshakes were over
  bool handshaking = false;  // a TLS handshake had begun and not ended
  bool replyBegun = false;   // a line of the reply had arrived
  bool headComplete = false;

  // Our own reason for ending it.
  Stop stop = Stop::None;
  std::optional<Error> cause;
};

// The error the hop's end becomes, its cause alone, as a failure while the
// body is read reads; requestError names the request around it. Its details
// are the Failure and the hop's Route. The words are libcurl's where they
// serve, with what they lack: the system's reason for a failed connect
// without the time it took, whether a TLS failure was the proxy's, and the
// proxy's URL without its password.
Error hopError(const HopOutcome& outcome);

}  // namespace quorvandel::http
