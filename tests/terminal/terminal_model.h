#pragma once
// A small terminal that acts on bytes as an xterm does, for the bytes this
// program writes: characters in cells (a UTF-8 character takes one), the
// carriage return, the line feed as the terminal driver hands it on (to the
// start of the next row), the tab, autowrap with its pending wrap at the
// right edge, scrolling at the bottom row, saving and restoring the cursor
// (ESC 7, ESC 8), erasing to the end of the row (CSI K) and turning autowrap
// off and on (CSI ?7l, CSI ?7h). Anything else that a terminal would act on
// is kept as unknown, so that a test sees it.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace terminal {

class Model {
 public:
  explicit Model(std::size_t rows = 24, std::size_t columns = 80);

  // Acts on the bytes, which may cut a sequence anywhere.
  void feed(std::string_view bytes);

  // The rows as text, blanks at their ends and empty rows at the bottom
  // left out, joined with line feeds.
  std::string screen() const;

  std::size_t row() const { return row_; }
  std::size_t column() const { return column_; }
  bool autowrap() const { return autowrap_; }
  std::size_t scrolled() const { return scrolled_; }  // rows gone off the top
  const std::string& unknown() const { return unknown_; }

 private:
  struct Cursor {
    std::size_t row = 0, column = 0;
    bool pendingWrap = false;
  };

  void put(std::string cell);
  void lineFeed();
  void control(char c);
  bool sequence(std::string_view s);  // true when s is a whole sequence, acted on

  std::size_t rows_, columns_;
  std::vector<std::vector<std::string>> cells_;
  std::size_t row_ = 0, column_ = 0;
  bool pendingWrap_ = false;
  bool autowrap_ = true;
  Cursor saved_;
  std::size_t scrolled_ = 0;
  std::string partial_;  // an escape sequence or a character not yet whole
  std::string unknown_;
};

// What the screen of a terminal that started empty shows after bytes.
std::string screenOf(std::string_view bytes, std::size_t rows = 24, std::size_t columns = 80);

}  // namespace terminal
