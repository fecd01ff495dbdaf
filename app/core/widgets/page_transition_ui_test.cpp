// The page transition of the app's page stack: the covered page fades out
// over the first half of a push and back in over the second half of a pop;
// a page that is not covered keeps full opacity.
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>

#include "core/widgets/qml_module.h"
#include "core/widgets/testing/gui_test_support.h"

namespace yosk::widgets {
namespace {

using testing::waitUntil;

struct Sample {
  qint64 ms;
  double covered;  // the first page's opacity
};

class PageTransition : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::guiTestApp(); }

  void SetUp() override {
    installYoskQml(engine_);
    QQmlComponent component(&engine_);
    component.setData(R"(
      import QtQuick
      import Yosk.Widgets
      Window {
        width: 400; height: 300; visible: true
        property alias stack: stack
        property Item first: Rectangle { color: "red" }
        property Item second: Rectangle { color: "blue" }
        FadeOutgoingStackView { id: stack; anchors.fill: parent }
        Component.onCompleted: stack.push(first, {}, 0)
        function pushSecond() { stack.push(second) }
        function popPage() { stack.pop() }
      })",
                      QUrl("qrc:/test/StackTest.qml"));
    window_.reset(qobject_cast<QQuickWindow*>(component.create()));
    ASSERT_NE(window_, nullptr) << component.errorString().toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    stack_ = window_->property("stack").value<QObject*>();
    first_ = window_->property("first").value<QQuickItem*>();
    second_ = window_->property("second").value<QQuickItem*>();
  }

  // Runs `step` and samples the first page's opacity until the stack settles.
  std::vector<Sample> sample(const char* method) {
    std::vector<Sample> samples;
    QElapsedTimer timer;
    timer.start();
    QMetaObject::invokeMethod(window_.get(), method);
    EXPECT_TRUE(stack_->property("busy").toBool());
    EXPECT_TRUE(waitUntil([&] {
      samples.push_back({timer.elapsed(), first_->opacity()});
      return !stack_->property("busy").toBool();
    }));
    return samples;
  }

  QQmlEngine engine_;
  std::unique_ptr<QQuickWindow> window_;
  QObject* stack_ = nullptr;
  QQuickItem* first_ = nullptr;
  QQuickItem* second_ = nullptr;
};

TEST_F(PageTransition, CoveredPageFadesOutThenBackIn) {
  EXPECT_DOUBLE_EQ(first_->opacity(), 1.0);  // not covered: full opacity

  const auto push = sample("pushSecond");
  // Gone by the middle of the push, while the new page still comes in.
  const auto gone = std::find_if(push.begin(), push.end(), [](const Sample& s) { return s.covered == 0; });
  ASSERT_NE(gone, push.end());
  // Times are taken from the end, which moves with the start on a busy machine.
  EXPECT_GE(push.back().ms - gone->ms, 50);
  EXPECT_DOUBLE_EQ(second_->opacity(), 1.0);  // the new top page is not faded

  const auto pop = sample("popPage");
  // Invisible for the first half of the pop, then back to full opacity.
  for (const auto& s : pop) {
    if (s.ms <= pop.back().ms - 130) {
      EXPECT_EQ(s.covered, 0.0) << s.ms;
    }
  }
  EXPECT_DOUBLE_EQ(first_->opacity(), 1.0);
}

}  // namespace
}  // namespace yosk::widgets
