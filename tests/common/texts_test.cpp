/*
 * Checks that narrow literals hold code page 936 bytes and that the system running the tests uses
 * that code page.
 */
#include <windows.h>
#include <gtest/gtest.h>

#include <string>

namespace common {
namespace {

TEST(Texts, LiteralsAreCodePage936Bytes) {
  // 魔兽远航更新器 in GBK.
  const std::string expected("\xC4\xA7\xCA\xDE\xD4\xB6\xBA\xBD\xB8\xFC\xD0\xC2\xC6\xF7");
  EXPECT_EQ(std::string("魔兽远航更新器"), expected);
}

TEST(Texts, TheTestSystemRunsWithCodePage936) { EXPECT_EQ(::GetACP(), 936u); }

}  // namespace
}  // namespace common
