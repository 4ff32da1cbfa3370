/*
 * Checks the text of the waiting line alone, with no terminal or clock: each row gives a frame, a
 * subject, a width and a character set, and the text expected at 12 s of 300 s.
 */
#include "base/waiting.h"

#include <gtest/gtest.h>

namespace quorvandel {
namespace {

// The plain line is 44 columns long, so it fits a window of 45 whole. One more letter in the
// subject and the subject is cut to end in dots, while the seconds stay. Frame 4 in ASCII and
// frame 10 in braille look like frame 0 again.
TEST(WaitingText, FitsShorterThanTheWindow) {
  struct Case {
    unsigned frame;
    std::string_view what;
    unsigned columns;
    bool utf8;
    std::string text;
  } cases[] = {
      {0, "the answer of m", 80, false, "- waiting for the answer of m  12 s of 300 s"},
      {1, "the answer of m", 80, false, "\\ waiting for the answer of m  12 s of 300 s"},
      {4, "the answer of m", 80, false, "- waiting for the answer of m  12 s of 300 s"},
      {10, "the answer of m", 80, true, "\u280b waiting for the answer of m  12 s of 300 s"},
      // Exactly one column short of the window, and then cut.
      {0, "the answer of m", 45, false, "- waiting for the answer of m  12 s of 300 s"},
      {0, "the answer of mm", 45, false, "- waiting for the answer o...  12 s of 300 s"},
      {0, "the answer of m", 30, false, "- waiting f...  12 s of 300 s"},
      {0, "the answer of m", 10, false, "- waiting"},
      {0, "the answer of m", 2, false, "-"},
      {0, "the answer of m", 1, false, ""},
      // Only printable ASCII, so every byte is one column.
      {0, "a\x1b[2Jb\u00e9\t", 80, true, "\u280b waiting for a?[2Jb???  12 s of 300 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(waitingText(c.frame, c.what, 12, 300, c.columns, c.utf8), c.text);
  }
}

}  // namespace
}  // namespace quorvandel
