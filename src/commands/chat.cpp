#include "commands/chat.h"

#include "base/memory.h"
#include "commands/chat_request.h"
#include "commands/query.h"
#include "json/reader.h"

namespace quorvandel::commands {

namespace {

struct streamChunk {
  std::string Delta;
  bool Done = false;
  std::string Error;
};

// The values of a streamed reply, one by one, each handed over the moment
// its last byte is in, before any byte after it is looked at.
class ChunkStream {
 public:
  explicit ChunkStream(http::Response& response) : response_(response) {}

  // The next value, or null at the clean end of the stream.
  Result<const streamChunk*> next() {
    for (;;) {
      if (!pending_.empty()) {
        auto value = reader_.feed(pending_);
        if (!value) return std::unexpected(value.error());
        if (*value) return &chunk_;
        continue;
      }
      auto piece = response_.next();
      if (!piece) return std::unexpected(piece.error());
      if (piece->empty()) {
        if (auto end = reader_.finish(); !end) return std::unexpected(end.error());
        return nullptr;
      }
      pending_ = *piece;
    }
  }

 private:
  http::Response& response_;
  streamChunk chunk_;
  json::Reader reader_{
      json::Reader::Mode::Stream,
      {{"delta", &chunk_.Delta}, {"done", &chunk_.Done}, {"error", &chunk_.Error}}};
  std::string_view pending_;  // of the last piece, not yet read
};

}  // namespace

Result<> chat(const Exchange& exchange, Console& console, const std::string& model,
              const std::string& prompt) {
  auto sent = postChat(exchange, model, prompt, "chat");
  if (!sent) return std::unexpected(sent.error());
  http::Response& response = **sent;
  if (!succeeded(response.code())) {
    // Whatever of the body arrived is shown; a failure to read the rest is not.
    Buffer body;
    (void)response.readAll(body);
    return std::unexpected(failureForm(response, body.view()));
  }
  ChunkStream stream(response);
  for (;;) {
    auto value = stream.next();
    if (!value) return std::unexpected(value.error());
    const streamChunk* chunk = *value;
    if (!chunk) break;
    if (!chunk->Error.empty()) return fail(chunk->Error);
    // Output that cannot be written ends the command at once, so that the
    // server stops generating too.
    if (!chunk->Delta.empty())
      if (auto written = console.out(chunk->Delta); !written) return written;
    if (chunk->Done) break;
  }
  return console.out("\n");
}

}  // namespace quorvandel::commands
