#include "core/i18n/locale_controller.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/utils/errors.h"

namespace yosk::i18n {
namespace {

// A preference store that answers when the test says so.
class FakeLocalePreference final : public LocalePreference {
 public:
  async::Future<std::optional<std::string>> read() override { return loaded.future(); }
  async::Future<void> write(const std::string& code) override {
    if (failWrites) return async::Future<void>::error(StateError("disk full"));
    writes.push_back(code);
    stored = code;
    return async::Future<void>::value();
  }
  async::Promise<std::optional<std::string>> loaded;
  std::vector<std::string> writes;
  std::optional<std::string> stored;
  bool failWrites = false;
};

class LocaleControllerTest : public ::testing::Test {
 protected:
  async::ManualEventLoop loop;
  std::shared_ptr<FakeLocalePreference> preference = std::make_shared<FakeLocalePreference>();
};

TEST_F(LocaleControllerTest, StoredCodeDecidesTheLocaleOnceLoaded) {
  const struct {
    std::optional<std::string> stored;
    const char* want;
  } cases[] = {{std::nullopt, "vi"}, {"en", "en"}, {"vi", "vi"}, {"fr", "vi"}, {"", "vi"}};
  for (const auto& c : cases) {
    auto pref = std::make_shared<FakeLocalePreference>();
    LocaleController controller(pref);
    EXPECT_EQ(controller.locale().languageCode, "vi");  // while loading
    pref->loaded.complete(c.stored);
    loop.runUntilIdle();
    EXPECT_EQ(controller.locale().languageCode, c.want) << c.stored.value_or("<none>");
  }
}

TEST_F(LocaleControllerTest, UnreadablePreferenceMeansVietnamese) {
  LocaleController controller(preference);
  preference->loaded.completeError(std::make_exception_ptr(StateError("broken")));
  loop.runUntilIdle();
  EXPECT_EQ(controller.locale().languageCode, "vi");
}

TEST_F(LocaleControllerTest, SetLocaleWaitsForTheStoreThenStoresThenPublishes) {
  LocaleController controller(preference);
  std::vector<std::string> seen;
  auto sub = controller.changes().listen([&](const AppLocale& l) { seen.push_back(l.languageCode); });
  auto done = controller.setLocale({"en"});
  loop.runUntilIdle();
  EXPECT_TRUE(preference->writes.empty());  // preferences still loading
  EXPECT_FALSE(done.isCompleted());
  preference->loaded.complete(std::optional<std::string>("vi"));
  loop.runUntilIdle();
  EXPECT_EQ(preference->writes, std::vector<std::string>{"en"});
  ASSERT_TRUE(done.isCompleted());
  EXPECT_NO_THROW(done.get());
  EXPECT_EQ(controller.locale().languageCode, "en");
  EXPECT_EQ(seen.back(), "en");
}

TEST_F(LocaleControllerTest, FailedWriteKeepsTheLocaleAndReachesTheCaller) {
  LocaleController controller(preference);
  preference->loaded.complete(std::optional<std::string>("vi"));
  loop.runUntilIdle();
  preference->failWrites = true;
  auto done = controller.setLocale({"en"});
  loop.runUntilIdle();
  ASSERT_TRUE(done.isCompleted());
  EXPECT_THROW(done.get(), StateError);
  EXPECT_EQ(controller.locale().languageCode, "vi");
}

}  // namespace
}  // namespace yosk::i18n
