/*
 * Exercises buttons, progress bars and link texts taken from the test skin's layout. The fixture
 * opens the skin, builds the layout, attaches it to a manager and only then looks up the three
 * controls by name. Events go straight to a control's DoEvent, and what the control raises comes
 * back through the manager to the recorder, where tests count it. The parameterised fixtures
 * derive from the same one, so each case starts with a freshly built layout.
 */
#include <gtest/gtest.h>

#include "toolkit/layout_builder.h"
#include "tests/toolkit/toolkit_test_support.h"

namespace toolkit {
namespace {

// Stores the sender's name instead of its pointer, so a test can compare notifications after the
// call that raised them. A notification without a sender gets an empty name.
class Recorder : public INotifyUI {
 public:
  void Notify(TNotifyUI& msg) override {
    seen.push_back(Notification{msg.sType, msg.pSender ? msg.pSender->GetName() : "", msg.wParam});
  }
  std::vector<Notification> seen;
};

class ControlsTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string xml;
    ASSERT_TRUE(UseTestSkin());
    ASSERT_TRUE(CPaintManagerUI::ReadResourceFile("Test.xml", &xml));
    // The layout is built with the same manager it is attached to; the null callback means no
    // custom elements are supplied.
    ASSERT_TRUE(manager.AttachDialog(BuildLayout(xml, &manager, nullptr)));
    manager.AddNotifier(&recorder);
    button = static_cast<CButtonUI*>(manager.FindControl("btnOk")->GetInterface("Button"));
    progress = static_cast<CProgressUI*>(manager.FindControl("pbLoad")->GetInterface("Progress"));
    text = static_cast<CTextUI*>(manager.FindControl("txtInfo")->GetInterface("Text"));
    // GetInterface gives null for a control of another kind, so these checks also confirm that the
    // names belong to the expected kinds.
    ASSERT_NE(button, nullptr);
    ASSERT_NE(progress, nullptr);
    ASSERT_NE(text, nullptr);
  }

  // Passes the event on without any hit test, so a test can send a button a point that lies
  // outside it, as happens when the mouse is dragged away with the button held.
  void Send(CControlUI* control, UIEventType type, POINT pt) {
    TEventUI event = {type, pt};
    control->DoEvent(event);
  }

  CPaintManagerUI manager;
  Recorder recorder;
  CButtonUI* button = nullptr;
  CProgressUI* progress = nullptr;
  CTextUI* text = nullptr;
};

// Letter case and trailing spaces count here, unlike letter case in archive member names. An empty
// name finds nothing, although the layout has controls without a name.
TEST_F(ControlsTest, FindsControlsByExactNameOnly) {
  EXPECT_EQ(manager.FindControl("btnOk"), button);
  EXPECT_EQ(manager.FindControl("btnok"), nullptr);
  EXPECT_EQ(manager.FindControl("btnOk "), nullptr);
  EXPECT_EQ(manager.FindControl(""), nullptr);
}

TEST_F(ControlsTest, TypeQueriesAnswerForTheControlsOwnKindAndItsBases) {
  // A button also answers as a label, its base, and with the same pointer; "Text" is a different
  // kind and gives null.
  EXPECT_EQ(button->GetInterface("Label"), button);
  EXPECT_EQ(button->GetInterface("Text"), nullptr);
  EXPECT_EQ(text->GetInterface("Button"), nullptr);
  EXPECT_EQ(progress->GetInterface("Progress"), progress);
  EXPECT_EQ(manager.GetRoot()->GetInterface("VerticalLayout"), manager.GetRoot());
  EXPECT_EQ(manager.GetRoot()->GetInterface("HorizontalLayout"), nullptr);
}

TEST_F(ControlsTest, PressAndReleaseOverTheButtonClicksOnce) {
  // The button covers 10,5 to 50,25, so 20,10 and 21,11 are inside it and 200,100 is outside.
  Send(button, UIEventType::kMouseEnter, {20, 10});
  EXPECT_TRUE(button->IsHot());
  Send(button, UIEventType::kButtonDown, {20, 10});
  EXPECT_TRUE(button->IsPushed());
  // Dragging off lifts the pushed look but does not end the press: coming back without a new
  // button-down pushes it again.
  Send(button, UIEventType::kMouseMove, {200, 100});
  EXPECT_FALSE(button->IsPushed());
  Send(button, UIEventType::kMouseMove, {21, 11});
  EXPECT_TRUE(button->IsPushed());
  Send(button, UIEventType::kButtonUp, {21, 11});
  EXPECT_FALSE(button->IsPushed());
  // Entering, pressing and moving raise nothing; the release over the button gives the only
  // notification.
  ASSERT_EQ(recorder.seen.size(), 1u);
  EXPECT_EQ(recorder.seen[0].type, "click");
  EXPECT_EQ(recorder.seen[0].sender, "btnOk");
}

TEST_F(ControlsTest, ReleaseOutsideTheButtonDoesNotClick) {
  // The release outside ends the press, so the later release at 20,10 has no press to complete.
  Send(button, UIEventType::kButtonDown, {20, 10});
  Send(button, UIEventType::kButtonUp, {200, 100});
  EXPECT_TRUE(recorder.seen.empty());
  // A release without a press on the button is no click either.
  Send(button, UIEventType::kButtonUp, {20, 10});
  EXPECT_TRUE(recorder.seen.empty());
}

TEST_F(ControlsTest, DisabledButtonHasNoHotOrPushedLookAndRaisesNothing) {
  Send(button, UIEventType::kMouseEnter, {20, 10});
  Send(button, UIEventType::kButtonDown, {20, 10});
  // Makes sure there is a pushed state to lose; otherwise the checks after disabling would prove
  // nothing.
  ASSERT_TRUE(button->IsPushed());
  button->SetEnabled(false);
  EXPECT_FALSE(button->IsEnabled());
  EXPECT_FALSE(button->IsHot());
  EXPECT_FALSE(button->IsPushed());
  // Ends the press that began while the button was still enabled, which must not click any more.
  Send(button, UIEventType::kButtonUp, {20, 10});
  Send(button, UIEventType::kMouseEnter, {20, 10});
  Send(button, UIEventType::kButtonDown, {20, 10});
  EXPECT_FALSE(button->IsHot());
  EXPECT_FALSE(button->IsPushed());
  Send(button, UIEventType::kButtonUp, {20, 10});
  EXPECT_TRUE(recorder.seen.empty());

  // Nothing from the disabled time may linger: one full press gives exactly one click, and it
  // needs no mouse-enter first.
  button->SetEnabled(true);
  Send(button, UIEventType::kButtonDown, {20, 10});
  Send(button, UIEventType::kButtonUp, {20, 10});
  EXPECT_EQ(recorder.seen.size(), 1u);
}

// One setter call, and the value and maximum expected after it. Both are checked after each step,
// so a setter that disturbs the other number is caught.
struct ProgressStep {
  enum Kind { kMax, kValue } kind;
  int argument;
  int value;  // expected afterwards
  int max;
};

// Uses WithParamInterface because ControlsTest already derives from testing::Test; TestWithParam
// would bring in a second copy of that base.
class ProgressRulesTest : public ControlsTest,
                          public testing::WithParamInterface<std::vector<ProgressStep>> {};

TEST_P(ProgressRulesTest, IgnoresValuesOutsideTheRange) {
  // The steps count on this starting state of 0 in a range of 0 to 100.
  EXPECT_EQ(progress->GetMinValue(), 0);
  EXPECT_EQ(progress->GetMaxValue(), 100);
  EXPECT_EQ(progress->GetValue(), 0);
  for (const ProgressStep& step : GetParam()) {
    if (step.kind == ProgressStep::kMax)
      progress->SetMaxValue(step.argument);
    else
      progress->SetValue(step.argument);
    EXPECT_EQ(progress->GetValue(), step.value) << "after " << step.argument;
    EXPECT_EQ(progress->GetMaxValue(), step.max) << "after " << step.argument;
  }
}

using S = ProgressStep;
// A refused value leaves the old one in place: 101 and -1 keep 0. Both ends of the range are
// accepted. Lowering the maximum to 10 does not pull a value of 50 down; setting 50 again is then
// refused, which still reads 50, and 10 is accepted as the new upper end.
INSTANTIATE_TEST_SUITE_P(
    Sequences, ProgressRulesTest,
    testing::Values(std::vector<S>{{S::kValue, 40, 40, 100}, {S::kValue, 100, 100, 100}},
                    std::vector<S>{{S::kValue, 101, 0, 100}, {S::kValue, -1, 0, 100}},
                    std::vector<S>{{S::kMax, 5000, 0, 5000},
                                   {S::kValue, 4999, 4999, 5000},
                                   {S::kValue, 5001, 4999, 5000}},
                    std::vector<S>{{S::kValue, 50, 50, 100},
                                   {S::kMax, 10, 50, 10},
                                   {S::kValue, 50, 50, 10},
                                   {S::kValue, 10, 10, 10}},
                    std::vector<S>{{S::kValue, 0, 0, 100},
                                   {S::kValue, 100, 100, 100},
                                   {S::kValue, 0, 0, 100}}));

TEST_F(ControlsTest, ProgressFillsItsShareOfTheWidth) {
  progress->SetValue(37);
  // The bar runs from 110 to 210, so 37 of 100 fills 37 pixels and ends at 110 + 37 = 147.
  RECT filled = progress->GetFilledRect();
  EXPECT_EQ(filled.left, 110);
  EXPECT_EQ(filled.right, 147);
  EXPECT_EQ(filled.top, 160);
  EXPECT_EQ(filled.bottom, 170);
  progress->SetMaxValue(0);  // an empty range fills nothing
  // The value's share cannot be worked out by dividing by a range of 0, so the right edge must
  // fall back to the left one, 110.
  EXPECT_EQ(progress->GetFilledRect().right, 110);
}

struct LinkCase {
  int index;
  const char* target;  // null: no link
};

class LinkContentTest : public ControlsTest, public testing::WithParamInterface<LinkCase> {};

TEST_P(LinkContentTest, GivesTheTargetByNumber) {
  // The result is a pointer so that a missing link (null) can be told from a link with an empty
  // target.
  const std::string* target = text->GetLinkContent(GetParam().index);
  if (!GetParam().target) {
    EXPECT_EQ(target, nullptr);
  } else {
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(*target, GetParam().target);
  }
}

// The layout's text has two links, so 2 is the first number past the end; -1 and 1000 check both
// sides further out.
INSTANTIATE_TEST_SUITE_P(TestLayout, LinkContentTest,
                         testing::Values(LinkCase{0, "http://127.0.0.1/one"},
                                         LinkCase{1, "http://127.0.0.1/two"}, LinkCase{2, nullptr},
                                         LinkCase{-1, nullptr}, LinkCase{1000, nullptr}));

TEST_F(ControlsTest, NewTextReplacesTheLinks) {
  text->SetText("<a http://127.0.0.1/new>\xB8\xFC\xD0\xC2</a>");
  // The layout's text had two links, so a count of 1, and null for number 1 below, show that the
  // old ones are gone and not added to.
  ASSERT_EQ(text->GetLinkCount(), 1);
  EXPECT_EQ(*text->GetLinkContent(0), "http://127.0.0.1/new");
  EXPECT_EQ(text->GetLinkContent(1), nullptr);
  text->SetText("");
  EXPECT_EQ(text->GetLinkContent(0), nullptr);
}

}  // namespace
}  // namespace toolkit
