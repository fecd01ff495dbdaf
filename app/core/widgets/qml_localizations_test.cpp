// Choosing a language stores it and switches the texts the screens bind to.
#include "core/widgets/qml_localizations.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/i18n/locale_controller.h"
#include "core/widgets/testing/gui_test_support.h"

namespace yosk::widgets {
namespace {

// Keeps the language code in memory and answers with futures that are already complete, so the
// test needs no storage and can inspect what was written.
class MemoryLocalePreference final : public i18n::LocalePreference {
 public:
  async::Future<std::optional<std::string>> read() override {
    return async::Future<std::optional<std::string>>::value(stored);
  }
  async::Future<void> write(const std::string& code) override {
    stored = code;
    return async::Future<void>::value();
  }
  std::optional<std::string> stored;
};

TEST(QmlLocalizations, FollowsTheLocaleController) {
  testing::guiTestApp();
  async::ManualEventLoop loop;
  auto preference = std::make_shared<MemoryLocalePreference>();
  di::ProviderContainer container({i18n::localePreferenceProvider.overrideWithValue(preference)});
  // Declared after the container, so it is destroyed first and its subscription never outlives the
  // container.
  QmlLocalizations l10n;
  l10n.follow(container);
  loop.runUntilIdle();
  EXPECT_EQ(l10n.localeName(), "vi");  // nothing stored: Vietnamese
  EXPECT_EQ(l10n.texts()->value("updateDownload").toString(), QString::fromUtf8("Tải về"));

  // The spy starts after the first locale has settled, so it counts only the switch below.
  QSignalSpy changed(&l10n, &QmlLocalizations::localeChanged);
  auto done = container.read(i18n::localeControllerProvider.notifier())->setLocale({"en"});
  loop.runUntilIdle();
  EXPECT_EQ(preference->stored, "en");
  // One signal for the whole switch, however many texts were replaced.
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(l10n.localeName(), "en");
  EXPECT_FALSE(l10n.isVietnamese());
  EXPECT_EQ(l10n.texts()->value("updateDownload").toString(), "Download");
  // A count of 1 must select the singular form, "day" and not "days".
  EXPECT_EQ(l10n.plural("addedDaysAgo", 1), "1 day ago");
  EXPECT_EQ(l10n.format("scheduleSeasonMonthOption", {{"month", 7}}), "Month 7");
}

}  // namespace
}  // namespace yosk::widgets
