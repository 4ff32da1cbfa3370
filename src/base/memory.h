#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace quorvandel {

// Reserves room for `more` bytes at the end of s. Filling fresh memory page
// by page costs more than receiving or decoding the bytes that go into it,
// so a large buffer asks for huge pages, which cut the page faults 512-fold.
void reserveLarge(std::string& s, std::size_t more);

// Bytes held whole as they arrive: an anonymous mapping that grows with what
// is put into it, never ahead of it, so a peer that announces a large size
// costs nothing until its bytes are in. Growing moves the pages instead of
// copying them, and the mapping asks for huge pages. Running out of memory
// is an error value, not an abort.
class Buffer {
 public:
  Buffer() = default;
  ~Buffer();
  Buffer(Buffer&& other) noexcept;
  Buffer& operator=(Buffer&& other) noexcept;

  std::string_view view() const { return {data_, size_}; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Forgets the bytes and keeps the memory for the next ones.
  void clear() { size_ = 0; }

  [[nodiscard]] Result<> append(std::string_view bytes);
  // Free room after the bytes held, at least `least` bytes of it, to be
  // written into and then kept with commit(). Growing doubles the room, but
  // to no more than `most` bytes in all, where the bytes to come are capped.
  [[nodiscard]] Result<std::span<char>> room(std::size_t least, std::size_t most = SIZE_MAX);
  void commit(std::size_t n) { size_ += n; }

 private:
  Result<> grow(std::size_t least, std::size_t most);

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace quorvandel
