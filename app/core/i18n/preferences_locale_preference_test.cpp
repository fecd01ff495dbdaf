// The locale over the real preferences API: what is stored under
// "yosk.locale" decides it; choosing one stores it first.
#include "core/i18n/preferences_locale_preference.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/i18n/locale_controller.h"
#include "core/storage/storage_providers.h"

namespace yosk::i18n {
namespace {

// A store in memory that stands below the real SharedPreferences, so these tests cover the real
// key handling and the real preference class.
class MemoryPreferencesStore final : public storage::PreferencesStorePlatform {
 public:
  storage::PreferenceMap getAll() const override { return values; }
  storage::PreferenceMap getAllWithParameters(const storage::GetAllParameters& p) const override {
    storage::PreferenceMap out;
    for (const auto& [key, value] : values) {
      // Hands out only the keys that begin with the requested prefix, with the prefix left on.
      if (key.starts_with(p.prefix)) out.set(key, value);
    }
    return out;
  }
  async::Future<bool> setValue(const std::string& key, storage::PreferenceValue value) override {
    values.set(key, std::move(value));
    // The value is kept in either case; landWrites decides only what the store reports back, and
    // that report is what the preference reacts to.
    return async::Future<bool>::value(landWrites);
  }
  async::Future<bool> remove(const std::string& key) override {
    values.remove(key);
    return async::Future<bool>::value(true);
  }
  storage::PreferenceMap values;
  bool landWrites = true;
};

class PreferencesLocale : public ::testing::Test {
 protected:
  // Overrides the provider of the preferences, one layer below the language preference, so
  // makeLocalePreference() takes part as in the app. The future stays open until load() is called.
  std::unique_ptr<di::ProviderContainer> open() {
    return std::make_unique<di::ProviderContainer>(std::vector<di::Override>{
        storage::sharedPreferencesProvider.overrideWith([this](di::Ref) {
          return loaded.future();  // the store loads when the test says so
        })});
  }
  // Completes the current promise and lets all waiting steps run. A test that loads again needs a
  // new promise first.
  void load() {
    loaded.complete(std::make_shared<storage::SharedPreferences>(store));
    loop.runUntilIdle();
  }
  std::string locale(di::ProviderContainer& c) { return c.read(localeControllerProvider).languageCode; }
  std::optional<std::string> stored() {
    // The full key in the store is "app." plus the "yosk.locale" that the preference uses. find()
    // gives a null pointer for a missing key, reported here as no value.
    const auto* v = store->values.find("app.yosk.locale");
    return v ? std::optional(std::get<std::string>(*v)) : std::nullopt;
  }

  async::ManualEventLoop loop;
  std::shared_ptr<MemoryPreferencesStore> store = std::make_shared<MemoryPreferencesStore>();
  async::Promise<std::shared_ptr<storage::SharedPreferences>> loaded;
};

// The locale must be the same before and after loading when the store is empty.
TEST_F(PreferencesLocale, NoStoredChoiceShowsVietnamese) {
  auto container = open();
  EXPECT_EQ(locale(*container), "vi");
  load();
  EXPECT_EQ(locale(*container), "vi");
}

TEST_F(PreferencesLocale, AStoredCodeDecidesOnceThePreferencesArrive) {
  for (const auto& [code, want] : {std::pair{"en", "en"}, {"vi", "vi"}, {"de", "vi"}}) {
    // Placed in the store before load(), as a choice from an earlier run would be. "de" is a code
    // the app does not support and must end in Vietnamese.
    store->values.set("app.yosk.locale", std::string(code));
    // The promise of the last round is completed; a new one makes this round start unloaded, or
    // the check before load() would prove nothing.
    loaded = {};
    auto container = open();
    EXPECT_EQ(locale(*container), "vi");  // still loading
    load();
    EXPECT_EQ(locale(*container), want) << code;
  }
}

TEST_F(PreferencesLocale, ChoosingEnglishStoresEnThenSwitches) {
  auto container = open();
  std::vector<std::string> heard;
  auto sub = container->listen(localeControllerProvider,
                               [&](const auto&, const AppLocale& l) { heard.push_back(l.languageCode); });
  // Chosen while the preferences are still loading. Running the loop here must store nothing, and
  // the single load() then carries the choice through reading, storing and publishing.
  auto done = container->read(localeControllerProvider.notifier())->setLocale({"en"});
  loop.runUntilIdle();
  EXPECT_EQ(stored(), std::nullopt);  // waits for the preferences
  load();
  ASSERT_TRUE(done.isCompleted());
  EXPECT_NO_THROW(done.get());
  EXPECT_EQ(stored(), "en");
  // One entry only: the empty store resolves to the Vietnamese already shown and is not announced.
  EXPECT_EQ(heard, std::vector<std::string>{"en"});
}

TEST_F(PreferencesLocale, AWriteThatDidNotLandKeepsTheLocale) {
  auto container = open();
  load();
  // Switched off after loading, so only the write is affected.
  store->landWrites = false;
  auto done = container->read(localeControllerProvider.notifier())->setLocale({"en"});
  loop.runUntilIdle();
  ASSERT_TRUE(done.isCompleted());
  // The false from the store has become a StateError on the way to the caller, and the publishing
  // step after the write was skipped, which is why the locale below is still Vietnamese.
  EXPECT_THROW(done.get(), StateError);
  EXPECT_EQ(locale(*container), "vi");
}

}  // namespace
}  // namespace yosk::i18n
