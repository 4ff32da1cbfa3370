#pragma once
// The two ways of talking to the model: ask prints the whole answer once it
// has arrived, chat prints it piece by piece as it is written.

#include <string>

#include "base/error.h"

namespace quorvandel::commands {

Result<> ask(const std::string& baseURL, const std::string& model, const std::string& prompt);
Result<> chat(const std::string& baseURL, const std::string& model, const std::string& prompt);

}  // namespace quorvandel::commands
