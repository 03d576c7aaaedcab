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

TEST(Texts, TheTestSystemRunsWithCodePage936) { EXPECT_EQ(::GetACP(), 936u); }

}  // namespace
}  // namespace common
