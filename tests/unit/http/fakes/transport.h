#pragma once
// A stand-in for what a unit of the program talks to: a transport that
// plays scripted replies in-process and keeps the requests it was sent.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/memory.h"
#include "http/transport.h"

namespace fakes {

using quorvandel::Error;
using quorvandel::Result;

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

}  // namespace fakes
