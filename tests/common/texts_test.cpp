#include <windows.h>
#include <gtest/gtest.h>

#include <string>

#include "core/texts.h"

namespace common {
namespace {

TEST(Texts, LiteralsAreCodePage936Bytes) {
  // 魔兽远航更新器 in GBK.
  const std::string expected("\xC4\xA7\xCA\xDE\xD4\xB6\xBA\xBD\xB8\xFC\xD0\xC2\xC6\xF7");
  EXPECT_EQ(std::string("魔兽远航更新器"), expected);
}

TEST(Texts, TheFolderNeedsAttentionTextIsCodePage936Bytes) {
  // 插件文件夹异常，请检查 in GBK.
  EXPECT_EQ(
      std::string(core::kAddonFolderNeedsAttention),
      "\xB2\xE5\xBC\xFE\xCE\xC4\xBC\xFE\xBC\xD0\xD2\xEC\xB3\xA3\xA3\xAC\xC7\xEB\xBC\xEC\xB2\xE9");
}

// Every other test takes this text from its constant: here it meets its bytes.
TEST(Texts, RetryingIsItsCodePage936Bytes) {
  // 网络不稳定，正在重试… in GBK.
  const std::string expected(
      "\xCD\xF8\xC2\xE7\xB2\xBB\xCE\xC8\xB6\xA8\xA3\xAC\xD5\xFD\xD4\xDA\xD6\xD8\xCA\xD4\xA1\xAD");
  EXPECT_EQ(std::string(core::kRetrying), expected);
}

TEST(Texts, TheTestSystemRunsWithCodePage936) { EXPECT_EQ(::GetACP(), 936u); }

}  // namespace
}  // namespace common
