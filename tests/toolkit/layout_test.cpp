/*
 * Builds control trees from XML and checks what the window element sets, where each control is
 * placed, which control lies under a point, and what happens with layouts that cannot be built.
 * LayoutTest reads the test skin's layout, builds it and attaches the root to a manager; the
 * placing and hit tests derive from it and run once per table row. The failure and callback tests
 * call BuildLayout themselves and attach nothing.
 */
#include <gtest/gtest.h>

#include <memory>

#include "toolkit/layout_builder.h"
#include "tests/toolkit/toolkit_test_support.h"

namespace toolkit {
namespace {

// Gives an empty string when the skin or its layout cannot be read. Callers do the asserting,
// because gtest's ASSERT macros work only in functions that return void.
std::string ReadTestLayout() {
  std::string xml;
  if (UseTestSkin()) CPaintManagerUI::ReadResourceFile("Test.xml", &xml);
  return xml;
}

// The control reached from the root by child numbers.
CControlUI* Descend(CControlUI* control, const std::vector<int>& path) {
  // An empty path gives the starting control itself. Stepping into something that is no container
  // gives null, and the remaining steps keep it null, so the caller needs just one check at the
  // end.
  for (int index : path) {
    auto* container =
        static_cast<CContainerUI*>(control ? control->GetInterface("Container") : nullptr);
    control = container ? container->GetItemAt(index) : nullptr;
  }
  return control;
}

class LayoutTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string xml = ReadTestLayout();
    ASSERT_FALSE(xml.empty());
    CControlUI* root = BuildLayout(xml, &manager, nullptr);
    // Checked before attaching, so that a layout that fails to build is reported as such.
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(manager.AttachDialog(root));
  }
  CPaintManagerUI manager;
};

TEST_F(LayoutTest, WindowElementGivesSizeTransparencyAndFonts) {
  EXPECT_EQ(manager.GetInitSize().cx, 300);
  EXPECT_EQ(manager.GetInitSize().cy, 200);
  EXPECT_TRUE(manager.IsTransparentBackground());
  ASSERT_NE(manager.GetFont(0), nullptr);
  EXPECT_EQ(manager.GetFont(0)->face, "微软雅黑");
  EXPECT_EQ(manager.GetFont(0)->size, 16);
  EXPECT_FALSE(manager.GetFont(0)->bold);
  ASSERT_NE(manager.GetFont(1), nullptr);
  EXPECT_EQ(manager.GetFont(1)->size, 13);
  // Fonts are numbered from 0 in this layout, and the number after the last one gives null.
  EXPECT_EQ(manager.GetFont(2), nullptr);
}

TEST_F(LayoutTest, TextsAreConvertedToTheAnsiCodePage) {
  CControlUI* title = manager.FindControl("lblTitle");
  ASSERT_NE(title, nullptr);
  // Compared byte for byte, so this literal has to be compiled in the same code page the texts are
  // converted to.
  EXPECT_EQ(title->GetText(), "标题标题");
}

// Controls are addressed by child numbers because some have no name: {1, 0, 1} is the second child
// of the first child of the root's second child.
struct PlaceCase {
  std::vector<int> path;
  const char* klass;
  RECT expected;
};

class LayoutPlaceTest : public LayoutTest, public testing::WithParamInterface<PlaceCase> {};

TEST_P(LayoutPlaceTest, ControlGetsTheRectangleItsAttributesImply) {
  CControlUI* control = Descend(manager.GetRoot(), GetParam().path);
  ASSERT_NE(control, nullptr);
  EXPECT_STREQ(control->GetClass(), GetParam().klass);
  const RECT& rc = control->GetPos();
  const RECT& want = GetParam().expected;
  // Each side has its own check, as RECT has no comparison operator and a failure then names the
  // side that is off.
  EXPECT_EQ(rc.left, want.left);
  EXPECT_EQ(rc.top, want.top);
  EXPECT_EQ(rc.right, want.right);
  EXPECT_EQ(rc.bottom, want.bottom);
}

// The first row takes 60 of the window's 200 pixels and the second row the remaining 140. Within
// the second row, columns of 100 and 200 fill the width of 300. The two images in the left column
// are both 50 by 20, and the second starts at 90, 5 below the first one's end at 85.
INSTANTIATE_TEST_SUITE_P(TestLayout, LayoutPlaceTest,
                         testing::Values(PlaceCase{{}, "VerticalLayoutUI", {0, 0, 300, 200}},
                                         PlaceCase{{0}, "HorizontalLayoutUI", {0, 0, 300, 60}},
                                         PlaceCase{{0, 0}, "ButtonUI", {10, 5, 50, 25}},
                                         PlaceCase{{0, 1}, "ButtonUI", {10, 35, 50, 55}},
                                         PlaceCase{{0, 2}, "LabelUI", {60, 5, 260, 35}},
                                         PlaceCase{{1}, "HorizontalLayoutUI", {0, 60, 300, 200}},
                                         PlaceCase{{1, 0}, "VerticalLayoutUI", {0, 60, 100, 200}},
                                         PlaceCase{{1, 0, 0}, "ControlUI", {5, 65, 55, 85}},
                                         PlaceCase{{1, 0, 1}, "ControlUI", {5, 90, 55, 110}},
                                         PlaceCase{{1, 1}, "VerticalLayoutUI", {100, 60, 300, 200}},
                                         PlaceCase{{1, 1, 0}, "TextUI", {110, 70, 290, 130}},
                                         PlaceCase{{1, 1, 1}, "ProgressUI", {110, 160, 210, 170}}));

struct HitCase {
  POINT pt;
  // An empty name still stands for a control that was found; the test asserts that the lookup is
  // not null.
  const char* control;  // name of the topmost control, "" for an unnamed one
  bool caption;
};

class HitTest : public LayoutTest, public testing::WithParamInterface<HitCase> {};

TEST_P(HitTest, TopmostControlDecidesBetweenDragAndClick) {
  CControlUI* control = manager.FindControl(GetParam().pt);
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->GetName(), GetParam().control);
  EXPECT_EQ(manager.IsCaptionPoint(GetParam().pt), GetParam().caption);
}

// Right and bottom edges are not part of a control: "btnOk" ends at 50,25, so 49,24 hits it and
// 50,24 falls through to what lies behind. Having a name does not decide about dragging:
// "lblTitle" drags and "txtInfo" does not, and of the unnamed spots 120,140 drags while 5,180 does
// not.
INSTANTIATE_TEST_SUITE_P(
    TestLayout, HitTest,
    testing::Values(HitCase{{12, 7}, "btnOk", false}, HitCase{{49, 24}, "btnOk", false},
                    HitCase{{50, 24}, "", true}, HitCase{{100, 20}, "lblTitle", true},
                    HitCase{{150, 100}, "txtInfo", false}, HitCase{{150, 165}, "pbLoad", false},
                    HitCase{{120, 140}, "", true}, HitCase{{20, 70}, "ctlHalves", true},
                    HitCase{{5, 180}, "", false}, HitCase{{299, 149}, "", true}));

TEST(LayoutFailureTest, BrokenOrEmptyLayoutsGiveNoRoot) {
  CPaintManagerUI manager;
  std::string good = ReadTestLayout();
  ASSERT_FALSE(good.empty());
  // Half the text leaves elements unclosed. The cases after it are no text at all, a window
  // without a control in it, and an outermost element that is not a window.
  EXPECT_EQ(BuildLayout(good.substr(0, good.size() / 2), &manager, nullptr), nullptr);
  EXPECT_EQ(BuildLayout("", &manager, nullptr), nullptr);
  EXPECT_EQ(BuildLayout("<Window size=\"10,10\"></Window>", &manager, nullptr), nullptr);
  EXPECT_EQ(BuildLayout("<Other><Control/></Other>", &manager, nullptr), nullptr);
}

// Asked for an element the toolkit does not know.
class CustomControls : public IDialogBuilderCallback {
 public:
  // Records the question before answering it, so refused names are listed too. Null tells the
  // builder that there is no such control.
  CControlUI* CreateControl(const char* className) override {
    asked.push_back(className);
    return std::string(className) == "Gauge" ? new CLabelUI : nullptr;
  }
  std::vector<std::string> asked;
};

TEST(LayoutCallbackTest, UnknownElementsComeFromTheCallbackOrAreLeftOut) {
  CPaintManagerUI manager;
  CustomControls custom;
  // This root is never attached to the manager, so the test deletes it itself.
  std::unique_ptr<CControlUI> root(BuildLayout(
      "<Window size=\"50,50\"><HorizontalLayout><Gauge name=\"g\" width=\"10\"/>"
      "<Mystery name=\"m\" width=\"10\"/><Button name=\"b\" width=\"5\"/></HorizontalLayout>"
      "</Window>",
      &manager, &custom));
  ASSERT_NE(root, nullptr);
  // "Button" is missing from the list because known elements do not go through the callback.
  EXPECT_EQ(custom.asked, (std::vector<std::string>{"Gauge", "Mystery"}));
  EXPECT_NE(root->FindControl("g"), nullptr);
  EXPECT_EQ(root->FindControl("m"), nullptr);
  // Leaving out an unknown element must not stop the siblings after it from being built.
  EXPECT_NE(root->FindControl("b"), nullptr);
}

}  // namespace
}  // namespace toolkit
