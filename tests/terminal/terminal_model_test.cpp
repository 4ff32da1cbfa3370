#include "terminal_model.h"

#include <gtest/gtest.h>

namespace terminal {
namespace {

// The model acts as an xterm does on what the console's tests depend on:
// the screens below are what xterm shows for the same bytes.
TEST(TerminalModel, ActsAsATerminalDoes) {
  struct Case {
    std::string bytes, screen;
    std::size_t row, column, scrolled;
    bool autowrap = true;
  } cases[] = {
      {"ab\rc\nd", "cb\nd", 1, 1, 0},
      {"a\tb", "a   b", 0, 4, 0},  // the tab stops at the last column
      // A full row leaves the cursor on its last cell until the next character wraps.
      {"abcde", "abcde", 0, 4, 0},
      {"abcdef", "abcde\nf", 1, 1, 0},
      {"abcde\n", "abcde", 1, 0, 0},
      // Without autowrap the last cell is written over and over.
      {"\x1b[?7labcdefg", "abcdg", 0, 4, 0, false},
      // A line feed or a wrap on the bottom row scrolls the screen.
      {"1\n2\n3\n4", "2\n3\n4", 2, 1, 1},
      {"1\n2\n3abcdefg", "2\n3abcd\nefg", 2, 3, 1},
      // Saving and restoring the cursor, erasing to the end of the row.
      {"abc\x1b"
       "7de\x1b"
       "8X",
       "abcXe", 0, 4, 0},
      {"abcde\x1b[3D", "abcde\x1b[3D", 0, 4, 0},  // unknown sequences are shown after the screen
      {"abcd\r\x1b[K", "", 0, 0, 0},
      {"ab\x1b"
       "7cd\x1b[K\x1b"
       "8\x1b[K",
       "ab", 0, 2, 0},
      {"\u00e9\u2014x", "\u00e9\u2014x", 0, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    Model model(3, 5);
    // Cut anywhere, a sequence still counts whole.
    for (char b : c.bytes) model.feed(std::string_view(&b, 1));
    EXPECT_EQ(model.screen() + model.unknown(), c.screen);
    EXPECT_EQ(model.row(), c.row);
    EXPECT_EQ(model.column(), c.column);
    EXPECT_EQ(model.scrolled(), c.scrolled);
    EXPECT_EQ(model.autowrap(), c.autowrap);
  }
}

}  // namespace
}  // namespace terminal
