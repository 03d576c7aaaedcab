// The updater's own layout file, laid out by the toolkit: every control gets
// the place the window's design gives it.
#include <gtest/gtest.h>

#include "toolkit/layout_builder.h"
#include "tests/support/test_support.h"
#include "tests/toolkit/toolkit_test_support.h"

namespace toolkit {
namespace {

struct ProductPlace {
  std::vector<int> path;  // child numbers from the root
  const char* klass;
  const char* name;
  RECT expected;  // left, top, right, bottom in window coordinates
};

class ProductLayoutTest : public testing::TestWithParam<ProductPlace> {
 protected:
  void SetUp() override {
    std::string xml = ReadFileBytes(SourcePath("skin/UIMain.xml"));
    ASSERT_FALSE(xml.empty());
    ASSERT_TRUE(manager.AttachDialog(BuildLayout(xml, &manager, nullptr)));
  }
  CPaintManagerUI manager;
};

TEST_P(ProductLayoutTest, ControlSitsWhereTheDesignPutsIt) {
  CControlUI* control = manager.GetRoot();
  for (int index : GetParam().path) {
    auto* container = static_cast<CContainerUI*>(control->GetInterface("Container"));
    ASSERT_NE(container, nullptr);
    control = container->GetItemAt(index);
    ASSERT_NE(control, nullptr);
  }
  EXPECT_STREQ(control->GetClass(), GetParam().klass);
  EXPECT_EQ(control->GetName(), GetParam().name);
  const RECT& rc = control->GetPos();
  const RECT& want = GetParam().expected;
  EXPECT_EQ(rc.left, want.left);
  EXPECT_EQ(rc.top, want.top);
  EXPECT_EQ(rc.right - rc.left, want.right - want.left);
  EXPECT_EQ(rc.bottom - rc.top, want.bottom - want.top);
}

RECT Place(int left, int top, int width, int height) {
  return RECT{left, top, left + width, top + height};
}

INSTANTIATE_TEST_SUITE_P(
    MainWindow, ProductLayoutTest,
    testing::Values(ProductPlace{{}, "VerticalLayoutUI", "", Place(0, 0, 716, 459)},
                    ProductPlace{{0}, "HorizontalLayoutUI", "", Place(0, 0, 716, 176)},
                    ProductPlace{{0, 0}, "ButtonUI", "btnHomepage", Place(84, 8, 102, 125)},
                    ProductPlace{{0, 1}, "ButtonUI", "btnBattleNet", Place(253, 117, 85, 30)},
                    ProductPlace{{0, 2}, "ButtonUI", "closebtn", Place(690, 89, 15, 15)},
                    ProductPlace{{0, 3}, "ButtonUI", "minbtn", Place(671, 89, 15, 15)},
                    ProductPlace{{0, 4}, "ButtonUI", "btnBBS", Place(356, 117, 85, 30)},
                    ProductPlace{{1}, "HorizontalLayoutUI", "", Place(0, 176, 716, 281)},
                    ProductPlace{{1, 0}, "VerticalLayoutUI", "", Place(0, 176, 224, 281)},
                    ProductPlace{{1, 0, 0}, "ControlUI", "", Place(71, 229, 138, 22)},
                    ProductPlace{{1, 0, 1}, "LabelUI", "lblVersion", Place(61, 419, 150, 21)},
                    ProductPlace{{1, 1}, "VerticalLayoutUI", "", Place(224, 176, 490, 281)},
                    ProductPlace{{1, 1, 0}, "LabelUI", "", Place(246, 198, 150, 21)},
                    ProductPlace{{1, 1, 1}, "LabelUI", "lblWoWPath", Place(246, 230, 337, 27)},
                    ProductPlace{
                        {1, 1, 2}, "ButtonUI", "btnSelectWowPath", Place(592, 230, 104, 23)},
                    ProductPlace{{1, 1, 3}, "LabelUI", "", Place(246, 272, 150, 21)},
                    ProductPlace{{1, 1, 4}, "TextUI", "txtUpdate", Place(246, 304, 450, 70)},
                    ProductPlace{{1, 1, 5}, "ProgressUI", "pbDownload", Place(246, 432, 307, 14)},
                    ProductPlace{{1, 1, 6}, "ButtonUI", "btnLaunch", Place(574, 403, 122, 43)},
                    ProductPlace{{1, 1, 7}, "LabelUI", "lblTips", Place(246, 403, 307, 21)}));

}  // namespace
}  // namespace toolkit
