#pragma once
// Stand-ins for what a unit of the program writes to and talks to: a
// stream that keeps what it is given (into a terminal model, or as a pipe
// does), and a transport that plays scripted replies in-process and keeps
// the requests it was sent.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/console.h"
#include "base/stream.h"
#include "commands/query.h"
#include "http/transport.h"
#include "support/terminal_model.h"

namespace fakes {

using quorvandel::Error;
using quorvandel::Result;

// A stream into a terminal window of the model's, or into a pipe when there
// is none; what it takes and when are the test's to say.
class Stream final : public quorvandel::Stream {
 public:
  explicit Stream(terminal::Model* window = nullptr) : window_(window) {}

  bool write(std::string_view a, std::string_view b) override {
    std::string bytes = std::string(a) + std::string(b);
    if (duringWrite) {
      // A signal that lands while the write is blocked, half of it out.
      take(bytes.substr(0, bytes.size() / 2));
      duringWrite();
      bytes.erase(0, bytes.size() / 2);
    }
    take(bytes);
    if (broken) errno = ENOSPC;
    return !broken;
  }
  void setDeadline(Clock::time_point) override {}
  std::size_t writeNow(std::string_view bytes) noexcept override {
    ++nowCalls;
    std::size_t n = std::min(room, bytes.size());
    take(bytes.substr(0, n));
    return n;
  }
  unsigned columns() override { return width; }
  bool foreground() noexcept override { return inForeground; }

  std::string written;  // every byte, in order
  std::size_t room = SIZE_MAX;
  unsigned width = 80;
  bool inForeground = true;
  bool broken = false;  // writes fail, as into a full disk
  int nowCalls = 0;
  std::function<void()> duringWrite;

 private:
  void take(std::string_view bytes) {
    written += bytes;
    if (window_) window_->feed(bytes);
  }
  terminal::Model* window_;
};

// A reply as a server gives it: status, the body in the pieces in which it
// arrives, and how the body ends: cleanly, or with an error.
struct Reply {
  int code = 200;
  std::string statusText = "200 OK";
  std::vector<std::string> pieces;
  std::optional<Error> end;
  quorvandel::http::Route route;
};

// A transport whose every request gets the reply, or the error, it was
// made with.
class Transport final : public quorvandel::http::Transport {
 public:
  explicit Transport(Reply reply) : reply_(std::move(reply)) {}
  explicit Transport(Error failure) : failure_(std::move(failure)) {}

  Result<std::unique_ptr<quorvandel::http::Response>> send(
      quorvandel::http::Request request) override {
    requests.push_back(std::move(request));
    if (failure_) return std::unexpected(*failure_);
    return std::make_unique<Response>(reply_, pulled);
  }

  std::vector<quorvandel::http::Request> requests;
  std::size_t pulled = 0;  // body pieces the reader took, and its ends

 private:
  class Response final : public quorvandel::http::Response {
   public:
    Response(const Reply& reply, std::size_t& pulled) : reply_(reply), pulled_(pulled) {}
    int code() const override { return reply_.code; }
    const std::string& statusText() const override { return reply_.statusText; }
    const quorvandel::http::Route& route() const override { return reply_.route; }
    Result<std::string_view> next() override {
      ++pulled_;
      if (next_ < reply_.pieces.size()) return std::string_view(reply_.pieces[next_++]);
      if (reply_.end) return std::unexpected(*reply_.end);
      return std::string_view();
    }
    Result<> readAll(quorvandel::Buffer& out) override {
      out.clear();
      for (; next_ < reply_.pieces.size(); ++next_, ++pulled_)
        if (auto kept = out.append(reply_.pieces[next_]); !kept) return kept;
      ++pulled_;
      if (reply_.end) return std::unexpected(*reply_.end);
      return {};
    }

   private:
    const Reply& reply_;
    std::size_t& pulled_;
    std::size_t next_ = 0;
  };

  Reply reply_;
  std::optional<Error> failure_;
};

// What a command runs with in a unit test: the transport playing its reply,
// and standard output and standard error into pipes.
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
