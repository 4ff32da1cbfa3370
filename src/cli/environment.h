#pragma once
// The variables of the process environment that the program follows, read
// once by the entry, each by its own rule; everything below the entry gets
// them as data.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "config/config.h"
#include "http/transport.h"

namespace quorvandel::cli {

struct Environment {
  config::PathVariables settingsFile;  // QUORVANDEL_CONFIG, XDG_CONFIG_HOME, HOME
  std::optional<std::string> url;      // QUORVANDEL_URL, trimmed; absent when blank
  std::optional<std::string> model;    // QUORVANDEL_MODEL, trimmed; absent when blank
  // The proxy variables, SSL_CERT_FILE and SSL_CERT_DIR, as set; the entry
  // lists SSL_CERT_DIR's files into it.
  http::Environment network;
  std::string term;    // TERM, as set
  std::string locale;  // the first of LC_ALL, LC_CTYPE and LANG that is set
};

// The value of a variable, "" when it is unset.
using Lookup = std::function<std::string_view(const char* name)>;

// The environment as lookup tells it.
Environment readEnvironment(const Lookup& lookup);

}  // namespace quorvandel::cli
