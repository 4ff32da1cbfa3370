/*
 * Gets large memory from the kernel with huge pages advised, for strings and for Buffer. In a
 * Buffer, append asks room for space, copies and commits; room calls grow only when the free part
 * is too small. Growth may move the mapping, so earlier views and spans do not outlive it.
 */
#include "base/memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace quorvandel {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kFirstMapping = std::size_t{64} << 10;

std::size_t roundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

}  // namespace

void reserveLarge(std::string& s, std::size_t more) {
  s.reserve(s.size() + more);
  constexpr std::uintptr_t kHuge = kHugePage;
  // Only whole huge pages within the free part are advised: the start rounds up and the end down,
  // and when none fits, end is not above begin.
  auto begin = reinterpret_cast<std::uintptr_t>(s.data() + s.size());
  auto end = reinterpret_cast<std::uintptr_t>(s.data() + s.capacity());
  begin = (begin + kHuge - 1) & ~(kHuge - 1);
  end &= ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

Buffer::~Buffer() {
  if (data_) ::munmap(data_, capacity_);
}

// The source is left without a mapping, so its destructor unmaps nothing.
Buffer::Buffer(Buffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

Buffer& Buffer::operator=(Buffer&& other) noexcept {
  if (this != &other) {
    if (data_) ::munmap(data_, capacity_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

Result<> Buffer::append(std::string_view bytes) {
  auto free = room(bytes.size());
  if (!free) return std::unexpected(free.error());
  // An empty append to a fresh buffer has a null destination, which memcpy must not be given.
  if (!bytes.empty()) std::memcpy(free->data(), bytes.data(), bytes.size());
  commit(bytes.size());
  return {};
}

Result<std::span<char>> Buffer::room(std::size_t least, std::size_t most) {
  if (capacity_ - size_ < least) {
    if (auto grown = grow(least, most); !grown) return std::unexpected(grown.error());
  }
  return std::span<char>(data_ + size_, capacity_ - size_);
}

// Doubling keeps the number of moves small; the pages themselves are moved,
// not copied, and only the pages written to are ever made.
Result<> Buffer::grow(std::size_t least, std::size_t most) {
  // Leaves headroom so that neither doubling the capacity nor rounding up to a huge page can
  // overflow.
  std::size_t limit = SIZE_MAX / 2 - kHugePage;
  if (least > limit - size_ || capacity_ > limit) return fail("out of memory");
  std::size_t want = std::max({size_ + least, capacity_ * 2, kFirstMapping});
  want = roundUp(want, want >= kHugePage ? kHugePage : kFirstMapping);
  // The cap yields to what was asked for: with 100 bytes held, 65536 more wanted and a most of
  // 100000, 131072 is cut to 100000.
  want = std::max(std::min(want, most), size_ + least);
  void* p = data_
                ? ::mremap(data_, capacity_, want, MREMAP_MAYMOVE)
                : ::mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // A failed mremap leaves the old mapping in place, and the members are not yet changed, so the
  // bytes held survive.
  if (p == MAP_FAILED) return fail("out of memory");
  // The advice belongs to the mapping and moves and grows with it.
  if (!data_) ::madvise(p, want, MADV_HUGEPAGE);
  data_ = static_cast<char*>(p);
  capacity_ = want;
  return {};
}

}  // namespace quorvandel
