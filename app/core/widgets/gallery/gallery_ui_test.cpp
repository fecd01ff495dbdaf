// Loads the component gallery offscreen in both languages and checks the
// components, their texts and their behaviour.
#include <QAccessible>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>


#include "core/i18n/app_localizations.h"
#include "core/theme/qml_theme.h"
#include "core/widgets/gallery/gallery.h"
#include "core/widgets/qml_localizations.h"
#include "core/widgets/qml_module.h"
#include "core/widgets/testing/gui_test_support.h"

namespace yosk::widgets {
namespace {

// Loads a new engine and gallery window for each test, so clicks and property changes do not carry
// over. The language lives in the shared qmlLocalizations(), which is why SetUp sets it again. The
// base class needs the leading `::` because `testing` alone finds this project's own namespace
// here.
class Gallery : public ::testing::Test {
 protected:
  // A process can have only one Qt application object, so it is set up for the suite and not for
  // each test.
  static void SetUpTestSuite() { testing::guiTestApp(); }

  void SetUp() override {
    installYoskQml(engine_);
    qmlLocalizations().setLocale({"vi"});
    engine_.load(galleryUrl());
    // A fatal failure in SetUp makes GoogleTest skip the test body, so tests may use window_
    // without checking it.
    ASSERT_FALSE(engine_.rootObjects().isEmpty());
    window_ = qobject_cast<QQuickWindow*>(engine_.rootObjects().first());
    ASSERT_NE(window_, nullptr);
    // Mouse events and item positions are of use only once the window is shown and laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
  }

  // Searches the visual tree: items a Repeater makes have no QObject parent.
  static QQuickItem* findItem(QQuickItem* root, const QString& name) {
    // Depth first, the root included; the first match wins, so a name used twice gives the earlier
    // item in the tree.
    if (root->objectName() == name) return root;
    for (auto* child : root->childItems()) {
      if (auto* found = findItem(child, name)) return found;
    }
    return nullptr;
  }
  // A missing item records a failure but still returns null, since EXPECT does not stop the test.
  // A caller that has to stop needs its own ASSERT.
  QQuickItem* item(const char* name) {
    auto* found = findItem(window_->contentItem(), QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  // The text of the named item's descendant `textName` (or its own).
  QString textOf(const char* name, const char* textName = nullptr) {
    QObject* target = item(name);
    // findChild follows QObject parents, unlike findItem, so it reaches parts declared inside a
    // component but not items made by a Repeater. A missing part gives an empty string, which then
    // fails the comparison.
    if (target && textName) target = target->findChild<QObject*>(QString::fromLatin1(textName));
    return target ? target->property("text").toString() : QString();
  }
  QVariant galleryProperty(const char* name) { return window_->property(name); }
  // Scene coordinates are what QTest's mouse functions take for a window, so the result can be
  // passed on after toPoint().
  QPointF centreOf(QQuickItem* i) { return i->mapToScene(QPointF(i->width() / 2, i->height() / 2)); }

  // The engine owns the loaded window and deletes it when the fixture goes; window_ only borrows
  // it.
  QQmlApplicationEngine engine_;
  QQuickWindow* window_ = nullptr;
};

using testing::waitUntil;

QString q(const std::string& s) { return QString::fromStdString(s); }

TEST_F(Gallery, ShowsEveryComponentWithItsTextsInBothLanguages) {
  // Returning to "vi" at the end shows that the texts follow a switch in both directions and not
  // only the first one.
  for (const char* language : {"vi", "en", "vi"}) {
    SCOPED_TRACE(language);
    qmlLocalizations().setLocale({language});  // switches the open page at once
    // The expected texts come from the same tables as the page's, so rewording a translation does
    // not break the test; only a wrong key, a wrong argument or a text that was not refreshed
    // does.
    const auto& l10n = i18n::lookupAppLocalizations({language});
    EXPECT_EQ(textOf("pillPaired", "statusPillLabel"), q(l10n.text("pillPaired")));
    EXPECT_EQ(textOf("chipAll", "taxonomyChipLabel"), q(l10n.text("filterAll")));
    EXPECT_EQ(textOf("chipVocals", "taxonomyChipLabel"), q(l10n.text("filterVocals")));
    EXPECT_EQ(textOf("sectionHeader"), q(l10n.text("addedToday")));
    EXPECT_EQ(textOf("mutedEmpty", "mutedMessageText"), q(l10n.text("libraryEmpty")));
    EXPECT_EQ(textOf("mutedWithAction", "mutedMessageText"), q(l10n.text("libraryLoadError")));
    EXPECT_EQ(textOf("mutedWithAction", "mutedMessageAction"), q(l10n.text("updateDownload")));
    EXPECT_EQ(textOf("paragraphOverage"), q(l10n.storageCapacityOverage("1.3 GB")));
    EXPECT_EQ(textOf("paragraphMonth"), q(l10n.scheduleSeasonMonthOption(7)));
    EXPECT_EQ(textOf("banner", "updateBannerText"), q(l10n.updateAvailable("0.17.2")));
    EXPECT_EQ(textOf("banner", "updateBannerDownload"), q(l10n.text("updateDownload")));
    // The upper case applies to the whole caption, the gradient's name included, and is done after
    // the parts are joined.
    EXPECT_EQ(textOf("cover_cafe", "coverCaption"), q(l10n.text("filterVocals") + " · cafe").toUpper());
  }
  for (const char* name : {"scaffold", "wordmark", "wordmarkByWidth", "bounds", "seekWithThumb",
                           "seekPlain", "eq3", "eq4", "eqIdle", "cover_night", "cover_gym",
                           "coverImage", "coverBroken", "coverBlank", "chipInert"}) {
    ASSERT_NE(item(name), nullptr);
    EXPECT_TRUE(item(name)->isVisible()) << name;
  }
}

TEST_F(Gallery, WordmarkKeepsItsAspect) {
  auto* byHeight = item("wordmark");
  auto* byWidth = item("wordmarkByWidth");
  ASSERT_TRUE(waitUntil([&] { return byHeight->property("status").toInt() == 1; }));  // Ready
  EXPECT_DOUBLE_EQ(byHeight->height(), 48);
  // The picture's ratio is 656 : 256 = 2.5625, so a height of 48 gives a width of 123. The
  // tolerance absorbs the rounding of the division.
  EXPECT_NEAR(byHeight->width() / byHeight->height(), 656.0 / 256.0, 1e-6);
  EXPECT_DOUBLE_EQ(byWidth->width(), 104);
}

TEST_F(Gallery, ContentBoundsFollowsTheBreakpoint) {
  auto* bounds = item("bounds");
  auto* holder = bounds->findChild<QQuickItem*>("contentBoundsHolder");
  ASSERT_NE(holder, nullptr);
  // Only the widest case is narrower than its window: 1200 leaves (1200 - 1120) / 2 = 40 on each
  // side. In the others the holder fills the window and x is 0.
  const struct {
    int windowWidth;
    double holderWidth;
  } cases[] = {{1200, 1120}, {1024, 1024}, {800, 800}, {599, 599}};
  for (const auto& c : cases) {
    window_->setWidth(c.windowWidth);
    // A resize reaches the items through the event loop, so the test waits for the new width
    // before it reads the holder.
    ASSERT_TRUE(waitUntil([&] { return bounds->width() == c.windowWidth; }));
    EXPECT_DOUBLE_EQ(holder->width(), c.holderWidth) << c.windowWidth;
    EXPECT_DOUBLE_EQ(holder->x(), (c.windowWidth - c.holderWidth) / 2) << c.windowWidth;
  }
  // Medium: 900 centred.
  window_->setWidth(1000);
  ASSERT_TRUE(waitUntil([&] { return holder->width() == 900.0; }));
  EXPECT_DOUBLE_EQ(holder->x(), 50);
  // Compact: the child as it was, full width at x 0.
  window_->setWidth(599);
  ASSERT_TRUE(waitUntil([&] { return holder->width() == 599.0; }));
  EXPECT_DOUBLE_EQ(holder->x(), 0);
}

TEST_F(Gallery, SeekBarSendsTheFractionUnderThePointer) {
  auto* bar = item("seekWithThumb");
  EXPECT_DOUBLE_EQ(bar->height(), 12);
  EXPECT_DOUBLE_EQ(item("seekPlain")->height(), 4);
  EXPECT_DOUBLE_EQ(item("seekPlain")->findChild<QQuickItem*>("seekFill")->width(), 400);  // 1.4 → full
  // The played part ends at 0.35 × 400 = 140, and the thumb starts 6 to the left of that, at 134.
  EXPECT_DOUBLE_EQ(bar->findChild<QQuickItem*>("seekThumb")->x(), 0.35 * 400 - 6);

  // Half of the bar's height of 12, so the clicks land on its middle line.
  const QPointF origin = bar->mapToScene(QPointF(0, 6));
  // Clicks land on whole pixels and the bar's start may not (text widths
  // before it): 399 stays inside the bar whichever way the point rounds.
  QTest::mouseClick(window_, Qt::LeftButton, {}, (origin + QPointF(399, 0)).toPoint());
  EXPECT_NEAR(galleryProperty("lastSeek").toDouble(), 1.0, 0.01);
  QTest::mouseClick(window_, Qt::LeftButton, {}, (origin + QPointF(100, 0)).toPoint());
  // 100 of 400 is 0.25; the tolerance of 0.005 allows 2 pixels of rounding.
  EXPECT_NEAR(galleryProperty("lastSeek").toDouble(), 0.25, 0.005);
  // A drag that runs left of the bar's start sends 0.
  QTest::mousePress(window_, Qt::LeftButton, {}, (origin + QPointF(200, 0)).toPoint());
  // The button is still down, so the bar goes on receiving moves outside its own area and has to
  // clamp them: -30 gives 0 and 500, past the width of 400, gives 1.
  QTest::mouseMove(window_, (origin + QPointF(-30, 0)).toPoint());
  EXPECT_DOUBLE_EQ(galleryProperty("lastSeek").toDouble(), 0.0);
  QTest::mouseMove(window_, (origin + QPointF(500, 0)).toPoint());
  EXPECT_DOUBLE_EQ(galleryProperty("lastSeek").toDouble(), 1.0);
  QTest::mouseRelease(window_, Qt::LeftButton, {}, (origin + QPointF(500, 0)).toPoint());

  // Without a seek action the bar ignores input.
  window_->setProperty("lastSeek", -1);
  // The marker -1 lies outside 0 to 1, so a seek sent by mistake would be sure to change it.
  QTest::mouseClick(window_, Qt::LeftButton, {}, centreOf(item("seekPlain")).toPoint());
  EXPECT_DOUBLE_EQ(galleryProperty("lastSeek").toDouble(), -1);
}

// Every type the module's qmldir exports has at least one instance here, so
// a new shared component cannot be left out of the review screenshot.
TEST_F(Gallery, ShowsEveryTypeOfTheModule) {
  // Reads the module's own export list from the compiled-in resources, so a newly exported type is
  // covered without a change to this test.
  QFile qmldir(QStringLiteral(":/qt/qml/Yosk/Widgets/qmldir"));
  ASSERT_TRUE(qmldir.open(QIODevice::ReadOnly));
  QStringList exported;
  for (const QString& line : QString::fromUtf8(qmldir.readAll()).split(u'\n')) {
    const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
    // An exported type has three words: name, version and file. Other lines, such as the module
    // line, do not fit this form and are passed over.
    if (words.size() == 3 && words[2].endsWith(QLatin1String(".qml"))) exported << words[0];
  }
  // Guards the final loop, which would pass without checking anything if the parsing found no
  // types.
  ASSERT_GE(exported.size(), 13);
  // A QML-defined type's instances are of a class named "<Type>_QMLTYPE_<n>".
  QSet<QString> shown;
  // A std::function and not a plain lambda, because it has to call itself by name; it is captured
  // by reference for that.
  std::function<void(QQuickItem*)> visit = [&](QQuickItem* i) {
    // An instance can be of a class derived from the type's own, so the whole chain of
    // superclasses is searched and not just the first class.
    for (const QMetaObject* m = i->metaObject(); m; m = m->superClass()) {
      const QString name = QString::fromLatin1(m->className());
      const auto cut = name.indexOf(QLatin1String("_QMLTYPE_"));
      // The part before the marker is the type's name: Foo_QMLTYPE_7 gives Foo. Classes without
      // the marker give -1 and are left out.
      if (cut > 0) shown.insert(name.left(cut));
    }
    for (auto* child : i->childItems()) visit(child);
  };
  visit(window_->contentItem());
  for (const QString& type : exported) EXPECT_TRUE(shown.contains(type)) << type.toStdString();
}

TEST_F(Gallery, EqualizerDropsToThirtyPercentAndRestarts) {
  // Looks the bar up afresh on each call. findItem is needed because the bars have no QObject
  // parent that findChild could follow.
  auto bar = [&](int i) {
    return findItem(item("eq4"), QStringLiteral("equalizerBar%1").arg(i));
  };
  ASSERT_NE(bar(3), nullptr);
  // Four bars take 4 × 3 + 3 × 2 = 18, three take 3 × 3 + 2 × 2 = 13.
  EXPECT_DOUBLE_EQ(item("eq4")->width(), 18);
  EXPECT_DOUBLE_EQ(item("eq3")->width(), 13);
  QTest::qWait(100);  // let the animation run
  window_->setProperty("eqActive", false);
  // Read with no wait after the property change: the bars must drop at once to 14 × 0.3 = 4.2 and
  // not glide there.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(bar(i)->height(), 14 * 0.3, 1e-9) << i;
  window_->setProperty("eqActive", true);
  // Restarted at t = 0: bar 0 at its low point, bar 1 (phase 0.2) part way up.
  EXPECT_NEAR(bar(0)->height(), 14 * 0.3, 1e-9);
  // At t = 0 a phase of 0.2 gives x = |2 × 0.2 - 1| = 0.6, so the height is 14 × 0.58 = 8.12. This
  // holds only until the event loop runs and the animation moves on.
  EXPECT_NEAR(bar(1)->height(), 14 * (0.3 + 0.7 * 0.4), 1e-9);
  EXPECT_NEAR(bar(0)->y() + bar(0)->height(), 14, 1e-9);  // bottom-aligned
  // 7 lies above the resting height of 4.2, so bar 0 can reach it only if the animation is
  // running.
  EXPECT_TRUE(waitUntil([&] { return bar(0)->height() > 14 * 0.5; }));  // and it moves again
  for (int i = 0; i < 4; ++i) {
    auto* idle = findItem(item("eqIdle"), QStringLiteral("equalizerBar%1").arg(i));
    EXPECT_NEAR(idle->height(), 14 * 0.3, 1e-9);
  }
}

TEST_F(Gallery, CoverArtFallsBackToItsGradient) {
  // The image may load after the window is shown, so the test waits for it instead of reading the
  // property once.
  EXPECT_TRUE(waitUntil([&] { return item("coverImage")->property("showingImage").toBool(); }));
  EXPECT_FALSE(item("coverBlank")->property("showingImage").toBool());
  // A blank address is passed on as an empty source, so there is nothing to load.
  EXPECT_EQ(item("coverBlank")->property("imageSource").toString(), QString());
  // A fixed pause, because waiting for "not showing" would succeed at once, before the load had a
  // chance to finish.
  QTest::qWait(300);  // the broken address has had time to fail
  EXPECT_FALSE(item("coverBroken")->property("showingImage").toBool());
  EXPECT_FALSE(item("cover_night")->findChild<QQuickItem*>("coverCaption")->isVisible());
  EXPECT_DOUBLE_EQ(item("cover_cafe")->width(), 140);
  EXPECT_DOUBLE_EQ(item("cover_cafe")->height(), 140);
}

TEST_F(Gallery, ChipsAndMessageActions) {
  auto* vocals = item("chipVocals");
  // Checked before the click, so that the later check proves a change and not a starting state.
  EXPECT_FALSE(vocals->property("selected").toBool());
  // Announced as a button with its selected state.
  QAccessible::setActive(true);
  auto* access = QAccessible::queryAccessibleInterface(item("chipAll"));
  ASSERT_NE(access, nullptr);
  EXPECT_EQ(access->role(), QAccessible::Button);
  EXPECT_EQ(access->text(QAccessible::Name), q(i18n::lookupAppLocalizations({"vi"}).text("filterAll")));
  // `checkable` tells assistive tools that the button has an on and off state at all; `checked`
  // then gives its value. The unselected chip below shows that the value is not fixed.
  EXPECT_TRUE(access->state().checkable);
  EXPECT_TRUE(access->state().checked);
  EXPECT_FALSE(QAccessible::queryAccessibleInterface(vocals)->state().checked);
  EXPECT_DOUBLE_EQ(vocals->height(), 36);
  QTest::mouseClick(window_, Qt::LeftButton, {}, centreOf(vocals).toPoint());
  // The tap changes the page's own `chip` property, and both chips' selected states must follow
  // it: one turns on and the other off.
  EXPECT_EQ(galleryProperty("chip").toString(), "vocals");
  EXPECT_TRUE(vocals->property("selected").toBool());
  EXPECT_FALSE(item("chipAll")->property("selected").toBool());
  // An inert chip (no tap action) changes nothing.
  QTest::mouseClick(window_, Qt::LeftButton, {}, centreOf(item("chipInert")).toPoint());
  // Still "vocals" from the click before, which is also why that click has to come first.
  EXPECT_EQ(galleryProperty("chip").toString(), "vocals");

  auto* emptyButton = item("mutedEmpty")->findChild<QQuickItem*>("mutedMessageAction");
  // The button item exists even without an action and is only hidden, so the test checks its
  // visibility and not its absence.
  EXPECT_FALSE(emptyButton->isVisible());  // no action: only the message
  auto* actionButton = item("mutedWithAction")->findChild<QQuickItem*>("mutedMessageAction");
  EXPECT_TRUE(actionButton->isVisible());
  QTest::mouseClick(window_, Qt::LeftButton, {}, centreOf(actionButton).toPoint());
  // The page counts the calls, so exactly 1 shows both that the action ran and that one click did
  // not run it twice.
  EXPECT_EQ(galleryProperty("mutedActions").toInt(), 1);

  // Closing the banner hides it.
  auto* close = item("banner")->findChild<QQuickItem*>("updateBannerClose");
  QTest::mouseClick(window_, Qt::LeftButton, {}, centreOf(close).toPoint());
  EXPECT_FALSE(item("banner")->isVisible());
}

}  // namespace
}  // namespace yosk::widgets
