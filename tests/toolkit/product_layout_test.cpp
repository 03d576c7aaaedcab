// The updater's own layout file, laid out by the toolkit: every control gets
// the place the window's design gives it.
#include <gtest/gtest.h>

#include <vector>

#include "tests/skin/skin_facts.h"
#include "tests/support/test_support.h"
#include "toolkit/layout_builder.h"
#include "tests/toolkit/toolkit_test_support.h"

namespace toolkit {
namespace {

// One row of the design's table: how to reach a control, what it should be and where it should
// sit.
struct ProductPlace {
  std::vector<int> path;  // child numbers from the root
  const char* klass;
  const char* name;
  RECT expected;  // left, top, right, bottom in window coordinates
};

class ProductLayoutTest : public testing::TestWithParam<ProductPlace> {
 protected:
  void SetUp() override {
    // Read straight from the source tree, so no skin archive has to be open.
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
    // Asserted at each step, so a changed tree fails at the level where it differs instead of
    // going on with a null pointer.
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
  // Compares width and height rather than the far edges, so a control that is merely shifted is
  // not reported as having the wrong size as well.
  EXPECT_EQ(rc.right - rc.left, want.right - want.left);
  EXPECT_EQ(rc.bottom - rc.top, want.bottom - want.top);
}

// Turns the table's positions and sizes into edges: left 10 with width 40 gives right 50. The
// depth says how many entries of the path array count.
std::vector<ProductPlace> DesignedPlaces() {
  std::vector<ProductPlace> places;
  for (const skin_facts::Place& place : skin_facts::kPlaces) {
    places.push_back(
        {std::vector<int>(place.path, place.path + place.depth), place.klass, place.name,
         RECT{place.left, place.top, place.left + place.width, place.top + place.height}});
  }
  return places;
}

// Runs DesignedPlaces while the tests are being registered, before any fixture exists.
INSTANTIATE_TEST_SUITE_P(MainWindow, ProductLayoutTest, testing::ValuesIn(DesignedPlaces()));

}  // namespace
}  // namespace toolkit
