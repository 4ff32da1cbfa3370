#pragma once
// What failed on the way to a reply, as facts a caller acts on without
// reading the words of the message. Every error of a request that the HTTP
// layer makes carries a Failure, and, once the request's URL is known, its
// Route (http/transport.h), as details.

#include <string>
#include <string_view>

#include "base/error.h"

namespace quorvandel::http {

enum class Failed {
  Other,        // what the others do not name
  URLSyntax,    // the URL asked for does not parse
  URL,          // it parses, but names no scheme we speak, or no host
  Name,         // the server's host name does not resolve
  Connection,   // no connection: refused, unreachable, no handshake
  Certificate,  // a TLS peer's certificate does not verify
  Proxy,        // the proxy cannot be used, or refused the request
  TimeLimit,    // the exchange's time limit ran out
  Reply,        // the reply broke the rules, was cut short, or had a line too long
  Redirect,     // a redirect leads nowhere
};

// Where the hop stood when it ended.
enum class Stage {
  Start,       // before anything was sent: the URL, the choice of proxy
  Roots,       // reading the trust roots
  Connecting,  // before a connection stood: name lookup, TCP, the talk with a proxy
  Handshake,   // a TLS handshake, with an HTTPS proxy or with the server
  Waiting,     // the request went out; no line of the reply had come
  Head,        // the reply's head had begun, and not ended
  Body,        // the head was in; the body was being read
};

// What the ending looked like, where that says more than the words.
enum class Symptom {
  None,
  NotTLS,      // the peer's first bytes were no TLS record: it speaks plain HTTP, say
  EmptyReply,  // the connection closed before any byte of a reply
  Reset,       // the peer reset the connection
  Stalled,     // a TLS handshake ran past its own limit: a peer that waits for plain HTTP, say
};

struct Failure {
  Failed what = Failed::Other;
  Stage stage = Stage::Start;
  Symptom symptom = Symptom::None;
  std::string rootsFile;  // the file being read, for a time limit hit at Stage::Roots
};

// Whether error is the time limit running out.
bool ranOutOfTime(const Error& error);

// The error of a request with method word ("Get" or "Post") for url: "Get
// \"URL\": cause", the URL shown without its password; or "parse \"URL\":
// cause" when the cause is that url does not parse, with more of it hidden.
Error requestError(std::string_view word, std::string_view url, Error cause);

}  // namespace quorvandel::http
