#pragma once
// What a command runs with in a unit test: the transport playing its reply,
// and standard output and standard error into pipes.

#include <chrono>
#include <string>

#include "base/console.h"
#include "commands/exchange.h"
#include "fakes/stream.h"
#include "fakes/transport.h"

namespace fakes {

struct Command {
  explicit Command(Reply reply) : transport(std::move(reply)) {}
  explicit Command(Error failure) : transport(std::move(failure)) {}

  quorvandel::commands::Exchange exchange(std::string url) {
    return {.transport = transport, .url = std::move(url), .limits = {.exchange = limit}};
  }

  std::chrono::milliseconds limit{15'000};
  Transport transport;
  Stream out, err;
  quorvandel::Console console{out, err, {}};
};

}  // namespace fakes
