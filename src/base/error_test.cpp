#include "base/error.h"

#include <gtest/gtest.h>

namespace quorvandel {
namespace {

struct Code {
  int value;
};
struct Note {
  std::string text;
};

// A fact is found on the error or on the errors it wraps, the outermost
// first, by its type alone.
TEST(Error, DetailsAlongTheChain) {
  const Error inner = Error("inner").with(Code{1}).with(Note{"inner"});
  const Error outer = Error("outer: inner", inner).with(Code{2});
  EXPECT_EQ(outer.message(), "outer: inner");
  ASSERT_NE(outer.cause(), nullptr);
  EXPECT_EQ(outer.cause()->message(), "inner");
  ASSERT_NE(outer.detail<Code>(), nullptr);
  EXPECT_EQ(outer.detail<Code>()->value, 2);
  ASSERT_NE(outer.detail<Note>(), nullptr);
  EXPECT_EQ(outer.detail<Note>()->text, "inner");
  EXPECT_EQ(inner.detail<Code>()->value, 1);
  EXPECT_EQ(outer.detail<BrokenPipe>(), nullptr);
  EXPECT_EQ(Error("plain").detail<Code>(), nullptr);
}

}  // namespace
}  // namespace quorvandel
