#pragma once
// The two ways of talking to the model: ask prints the whole answer once it
// has arrived, chat prints it piece by piece as it is written. Each posts
// the prompt to the endpoint at url.

#include <string>

#include "base/error.h"
#include "http/client.h"

namespace quorvandel::commands {

Result<> ask(const std::string& url, const std::string& model, const std::string& prompt,
             const http::Environment& environment);
Result<> chat(const std::string& url, const std::string& model, const std::string& prompt,
              const http::Environment& environment);

}  // namespace quorvandel::commands
