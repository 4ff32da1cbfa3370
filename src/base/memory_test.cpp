#include "base/memory.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvandel {
namespace {

TEST(Buffer, KeepsEveryByteAcrossGrowth) {
  // Pieces of odd sizes carry the buffer past several moves of its mapping.
  std::string expected;
  Buffer b;
  for (int i = 0; expected.size() < (std::size_t{20} << 20); ++i) {
    std::string piece(static_cast<std::size_t>(i * 7919 % 300000), static_cast<char>('a' + i % 26));
    expected += piece;
    ASSERT_TRUE(b.append(piece));
  }
  ASSERT_EQ(b.size(), expected.size());
  EXPECT_TRUE(b.view() == expected);

  Buffer moved(std::move(b));
  EXPECT_TRUE(moved.view() == expected);
  EXPECT_TRUE(b.empty());  // NOLINT(bugprone-use-after-move): what a move leaves
  moved.clear();
  ASSERT_TRUE(moved.append("again"));
  EXPECT_EQ(moved.view(), "again");
}

TEST(Buffer, RoomIsFilledThenCommitted) {
  Buffer b;
  ASSERT_TRUE(b.append("head "));
  auto room = b.room(4);
  ASSERT_TRUE(room);
  ASSERT_GE(room->size(), 4u);
  std::copy_n("tail", 4, room->data());
  EXPECT_EQ(b.view(), "head ");
  b.commit(4);
  EXPECT_EQ(b.view(), "head tail");
}

// Where the bytes to come are capped, doubling stops at the cap; what is
// asked for is given all the same.
TEST(Buffer, RoomGrowsNoFurtherThanTheMost) {
  Buffer b;
  ASSERT_TRUE(b.append(std::string(100, 'a')));
  auto room = b.room(1 << 16, 100000);
  ASSERT_TRUE(room);
  EXPECT_EQ(room->size(), 100000u - 100);
  b.commit(room->size());
  room = b.room(10, 100000);
  ASSERT_TRUE(room);
  EXPECT_EQ(room->size(), 10u);
}

TEST(Buffer, ImpossibleSizeIsAnError) {
  Buffer b;
  ASSERT_TRUE(b.append("x"));
  auto room = b.room(SIZE_MAX - 10);
  ASSERT_FALSE(room);
  EXPECT_EQ(room.error().message(), "out of memory");
  EXPECT_EQ(b.view(), "x");
}

}  // namespace
}  // namespace quorvandel
