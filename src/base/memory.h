#pragma once

#include <cstddef>
#include <string>

namespace quorvandel {

// Reserves room for `more` bytes at the end of s. Filling fresh memory page
// by page costs more than receiving or decoding the bytes that go into it,
// so a large buffer asks for huge pages, which cut the page faults 512-fold.
void reserveLarge(std::string& s, std::size_t more);

}  // namespace quorvandel
