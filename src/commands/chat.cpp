#include "commands/chat.h"

#include "base/memory.h"
#include "base/output.h"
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

}  // namespace

Result<> chat(const std::string& url, const std::string& model, const std::string& prompt,
              const http::Environment& environment) {
  auto response = postChat(url, model, prompt, "chat", environment);
  if (!response) return std::unexpected(response.error());
  if (!succeeded(response->code())) {
    // Whatever of the body arrived is shown; a failure to read the rest is not.
    Buffer body;
    (void)response->readAll(body);
    return std::unexpected(failureForm(response->statusText(), body.view()));
  }
  streamChunk chunk;
  json::Reader reader(json::Reader::Mode::Stream,
                      {{"delta", &chunk.Delta}, {"done", &chunk.Done}, {"error", &chunk.Error}});
  for (bool more = true; more;) {
    auto piece = response->next();
    if (!piece) return std::unexpected(piece.error());
    if (piece->empty()) {
      if (auto end = reader.finish(); !end) return end;
      break;
    }
    // Each value is acted on the moment its last byte is in, before any
    // byte after it is looked at.
    for (std::string_view in = *piece; more && !in.empty();) {
      auto value = reader.feed(in);
      if (!value) return std::unexpected(value.error());
      if (!*value) break;
      if (!chunk.Error.empty()) return fail(chunk.Error);
      // Output that cannot be written ends the command at once, so that the
      // server stops generating too.
      if (!chunk.Delta.empty())
        if (auto written = writeOut(chunk.Delta); !written) return written;
      more = !chunk.Done;
    }
  }
  return writeOut("\n");
}

}  // namespace quorvandel::commands
