#pragma once
// The exchange with the server that every command makes.

#include <memory>
#include <string>

#include "base/error.h"
#include "base/waiting.h"
#include "http/transport.h"

namespace quorvandel::commands {

using Reply = std::unique_ptr<http::Response>;

// One exchange with the server, over the transport: the URL of the
// endpoint, the time limits, what the environment says about the network,
// and who is told while it waits (nobody when null). Every request of a
// command goes out through it, so none goes without them.
struct Exchange {
  http::Transport& transport;
  std::string url;
  http::Limits limits;
  http::Environment environment;
  WaitObserver* waiting = nullptr;

  Result<Reply> get() const;
  Result<Reply> post(std::string contentType, std::string body) const;
};

}  // namespace quorvandel::commands
