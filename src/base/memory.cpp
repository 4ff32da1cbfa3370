#include "base/memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace quorvandel {

void reserveLarge(std::string& s, std::size_t more) {
  s.reserve(s.size() + more);
  constexpr std::uintptr_t kHuge = 2u << 20;
  auto begin = reinterpret_cast<std::uintptr_t>(s.data() + s.size());
  auto end = reinterpret_cast<std::uintptr_t>(s.data() + s.capacity());
  begin = (begin + kHuge - 1) & ~(kHuge - 1);
  end &= ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace quorvandel
