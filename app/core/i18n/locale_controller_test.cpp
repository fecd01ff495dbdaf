/*
 * Drives the locale controller through a fake preference whose loading, content and write failures
 * the test decides. Work runs only when the manual loop is run, so each test can look at the state
 * before loading, complete the promise, run the loop and look again. Listeners record what was
 * published, which shows needless notifications as well as wrong values.
 */
#include "core/i18n/locale_controller.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/utils/errors.h"

namespace yosk::i18n {
namespace {

// A preference store that loads when the test says so.
class FakeLocalePreference final : public LocalePreference {
 public:
  // Every call hands out the future of the same promise, so the read of build() and the one of
  // setLocale() wait for one load and finish together.
  async::Future<std::optional<std::string>> read() override { return loaded.future(); }
  async::Future<void> write(const std::string& code) override {
    // A failed write records nothing, so writes lists only what was accepted.
    if (failWrites) return async::Future<void>::error(StateError("disk full"));
    writes.push_back(code);
    return async::Future<void>::value();
  }
  async::Promise<std::optional<std::string>> loaded;
  std::vector<std::string> writes;
  bool failWrites = false;
};

class LocaleControllerTest : public ::testing::Test {
 protected:
  // Replaces only the preference; the controller under test is the real one. Each container starts
  // its own controller.
  std::unique_ptr<di::ProviderContainer> make(std::shared_ptr<FakeLocalePreference> pref) {
    return std::make_unique<di::ProviderContainer>(
        std::vector<di::Override>{localePreferenceProvider.overrideWithValue(pref)});
  }
  std::string locale(di::ProviderContainer& c) { return c.read(localeControllerProvider).languageCode; }

  // Declared first and so destroyed last, after the preference and its promise.
  async::ManualEventLoop loop;
  std::shared_ptr<FakeLocalePreference> preference = std::make_shared<FakeLocalePreference>();
};

TEST_F(LocaleControllerTest, StoredCodeDecidesTheLocaleOnceLoaded) {
  const struct {
    std::optional<std::string> stored;
    const char* want;
  } cases[] = {{std::nullopt, "vi"}, {"en", "en"}, {"vi", "vi"}, {"fr", "vi"}, {"", "vi"}};
  for (const auto& c : cases) {
    // A new preference per case, since the promise of the last one is already completed.
    auto pref = std::make_shared<FakeLocalePreference>();
    auto container = make(pref);
    std::vector<std::string> heard;
    auto sub = container->listen(localeControllerProvider,
                                 [&](const auto&, const AppLocale& l) { heard.push_back(l.languageCode); });
    EXPECT_EQ(locale(*container), "vi");  // while the preferences load
    pref->loaded.complete(c.stored);
    loop.runUntilIdle();
    EXPECT_EQ(locale(*container), c.want) << c.stored.value_or("<none>");
    // Only a change is heard. A stored "vi", an unknown code and no code all resolve to the locale
    // already shown, so the list stays empty.
    EXPECT_EQ(heard, std::string(c.want) == "en" ? std::vector<std::string>{"en"}
                                                 : std::vector<std::string>{});
  }
}

TEST_F(LocaleControllerTest, UnreadablePreferenceMeansVietnamese) {
  auto container = make(preference);
  (void)locale(*container);
  // The error must be swallowed inside the controller and count as no stored code.
  preference->loaded.completeError(std::make_exception_ptr(StateError("broken")));
  loop.runUntilIdle();
  EXPECT_EQ(locale(*container), "vi");
}

TEST_F(LocaleControllerTest, SetLocaleWaitsForTheStoreThenStoresThenPublishes) {
  auto container = make(preference);
  std::vector<std::string> heard;
  auto sub = container->listen(localeControllerProvider,
                               [&](const auto&, const AppLocale& l) { heard.push_back(l.languageCode); });
  // Chosen before the store has loaded, so the write has to queue behind the pending read.
  auto done = container->read(localeControllerProvider.notifier())->setLocale({"en"});
  loop.runUntilIdle();
  EXPECT_TRUE(preference->writes.empty());  // preferences still loading
  EXPECT_FALSE(done.isCompleted());
  // The stored "vi" matches what is shown and publishes nothing; the only locale heard is the "en"
  // written afterwards.
  preference->loaded.complete(std::optional<std::string>("vi"));
  loop.runUntilIdle();
  EXPECT_EQ(preference->writes, std::vector<std::string>{"en"});
  ASSERT_TRUE(done.isCompleted());
  // get() would rethrow a failure held by the future.
  EXPECT_NO_THROW(done.get());
  EXPECT_EQ(locale(*container), "en");
  EXPECT_EQ(heard, std::vector<std::string>{"en"});
}

TEST_F(LocaleControllerTest, FailedWriteKeepsTheLocaleAndReachesTheCaller) {
  auto container = make(preference);
  preference->loaded.complete(std::optional<std::string>("en"));
  (void)locale(*container);
  loop.runUntilIdle();
  // Set only after the first read has shown "en", so the check below can tell a kept locale from
  // the Vietnamese default.
  preference->failWrites = true;
  auto done = container->read(localeControllerProvider.notifier())->setLocale({"vi"});
  loop.runUntilIdle();
  ASSERT_TRUE(done.isCompleted());
  EXPECT_THROW(done.get(), StateError);
  EXPECT_EQ(locale(*container), "en");
}

TEST_F(LocaleControllerTest, ARebuildKeepsTheShownLocaleUntilTheNewRead) {
  auto container = make(preference);
  preference->loaded.complete(std::optional<std::string>("en"));
  (void)locale(*container);
  loop.runUntilIdle();
  // Forces build() to run again. The "en" expected before the loop runs can come only from the
  // remembered locale, as the new read has not reported yet.
  container->invalidate(localeControllerProvider);
  EXPECT_EQ(locale(*container), "en");  // no flash of Vietnamese
  loop.runUntilIdle();
  EXPECT_EQ(locale(*container), "en");
}

}  // namespace
}  // namespace yosk::i18n
