#pragma once
// Host names as the network knows them. Arguments, settings and the
// environment are UTF-8 text whatever the locale says, so an international
// name is turned into its ASCII form here, not by libcurl, which would read
// it in the locale's character set.

#include <string>
#include <string_view>

#include "base/error.h"

namespace quorvandel::http {

// The ASCII form of host by IDNA 2008 with the UTS #46 mapping,
// non-transitional, as browsers read a name: "bücher.test" is
// "xn--bcher-kva.test". A host that is ASCII already is returned unchanged,
// underscores and capitals included. The error says why a name does not
// convert.
Result<std::string> asciiHostName(std::string_view host);

}  // namespace quorvandel::http
