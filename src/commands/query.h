#pragma once
// The plain queries of the server, and the two rules every exchange with it
// follows: which replies count as success, and the error any other becomes.

#include <chrono>
#include <string>
#include <string_view>

#include "base/console.h"
#include "base/error.h"
#include "base/memory.h"
#include "base/waiting.h"
#include "http/client.h"

namespace quorvandel::commands {

// One exchange with the server: the URL of the endpoint, the time limit of
// the whole exchange, what the environment says about the network, and who
// is told while it waits (nobody when null).
struct Exchange {
  std::string url;
  std::chrono::seconds limit;
  http::Environment environment;
  WaitObserver* waiting = nullptr;
};

// The GET of the exchange's URL under its limit and network, telling its
// observer while it waits: every request of a command starts from it.
http::Request requestFor(const Exchange& exchange);

// Fetches the exchange's URL and writes its body and a line feed to
// standard output.
Result<> printGet(const Exchange& exchange, Console& console);

// A reply succeeds when its status code lies from 200 to 299.
bool succeeded(int code);

// The error a failed reply with this status code becomes: its status text,
// ": " and its body byte for byte.
Error failureForm(int code, std::string_view statusText, std::string_view body);

// The whole body of a reply that succeeded. The body is read to its end
// before the status is looked at, so a broken body is reported whatever the
// status; a reply that failed becomes its failure form.
Result<Buffer> successfulBody(http::Response& response);

}  // namespace quorvandel::commands
