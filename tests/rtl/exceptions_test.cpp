/*
 * Checks that rtl exceptions carry their message through what() and Message(): a plain Exception
 * keeps its bytes unchanged, ECancelException says "cancel" and is found by dynamic_cast, and
 * EAESError works through an Exception reference.
 */
#include "rtl/exceptions.h"

#include <gtest/gtest.h>

namespace {

TEST(Exceptions, CarryTheirGbkMessage) {
  try {
    throw rtl::Exception("(TTextNode.InitText)非法报表格式！");
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "(TTextNode.InitText)非法报表格式！");
  }
}

TEST(Exceptions, CancelIsAnExceptionSaying_cancel) {
  try {
    throw rtl::ECancelException();
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), "cancel");
    EXPECT_NE(dynamic_cast<const rtl::ECancelException*>(&e), nullptr);
  }
}

TEST(Exceptions, AesErrorIsAnException) {
  rtl::EAESError e("bad key");
  const rtl::Exception& base = e;
  EXPECT_EQ(base.Message(), "bad key");
}

}  // namespace
