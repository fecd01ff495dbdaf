#pragma once
// The real durable preferences store in a temporary folder, as the player's
// queue stores see it: it counts the primary file's replacements, lists the
// keys each change touched, reopens from disk, and collects the log.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/logging/app_logger.h"
#include "core/logging/testing/recording_log_sink.h"
#include "core/storage/durable_windows_preferences_store.h"
#include "core/storage/file_io.h"
#include "core/storage/preferences_files.h"
#include "core/storage/shared_preferences.h"
#include "core/storage/testing/temp_dir.h"

namespace yosk::player::testing {

// Passes every call on to the real store and notes the keys changed.
class KeyNotingPreferencesStore : public storage::PreferencesStorePlatform {
 public:
  explicit KeyNotingPreferencesStore(std::shared_ptr<storage::DurableWindowsPreferencesStore> inner)
      : inner(std::move(inner)) {}

  storage::PreferenceMap getAll() const override { return inner->getAll(); }
  storage::PreferenceMap getAllWithParameters(const storage::GetAllParameters& p) const override {
    return inner->getAllWithParameters(p);
  }
  async::Future<bool> setValue(const std::string& key, storage::PreferenceValue value) override {
    changed.push_back("set " + key.substr(storage::kPreferencesKeyPrefix.size()));
    return inner->setValue(key, std::move(value));
  }
  async::Future<bool> remove(const std::string& key) override {
    changed.push_back("remove " + key.substr(storage::kPreferencesKeyPrefix.size()));
    return inner->remove(key);
  }

  std::shared_ptr<storage::DurableWindowsPreferencesStore> inner;
  std::vector<std::string> changed;
};

class QueuePrefsFixture {
 public:
  QueuePrefsFixture() { open(); }
  // Lands the writes still pending: a write left waiting holds the
  // preferences it writes to, and the store holds the write. A landed write
  // may let a chain of them go on (a clear removes two keys in turn), so
  // flush until the chain has run out.
  ~QueuePrefsFixture() {
    if (!durable) return;
    for (int round = 0; round < 8; ++round) {
      auto flushed = durable->flush();
      loop.runUntilIdle();
    }
  }

  // (Re)opens the store from what is on disk.
  void open() {
    auto opened = storage::DurableWindowsPreferencesStore::open(
        dir.path(),
        storage::DurableFileReplace(storage::SharingViolationRetryPolicy::forPlatform(), {},
                                    [this](const std::filesystem::path& from, const std::filesystem::path& to) {
                                      if (to.filename() == storage::PreferencesFiles::kPrimaryName) {
                                        ++primaryReplacements;
                                      }
                                      storage::fileio::renameReplacing(from, to);
                                    }));
    loop.runUntilIdle();
    durable = opened.get();
    noting = std::make_shared<KeyNotingPreferencesStore>(durable);
    prefs = std::make_shared<storage::SharedPreferences>(noting);
  }

  // Writes whatever is pending and reopens from disk.
  void reopen() {
    auto flushed = durable->flush();
    loop.runUntilIdle();
    ASSERT_TRUE(flushed.get());
    open();
  }

  async::Future<std::shared_ptr<storage::SharedPreferences>> ready() const {
    return async::Future<std::shared_ptr<storage::SharedPreferences>>::value(prefs);
  }
  logging::ScopedAppLogger deviceLogger() { return logger->scoped(logging::LogProvenance::device("host-1", "dev-1")); }

  std::optional<std::string> raw(const std::string& key) const { return prefs->getString(key); }
  void setRaw(const std::string& key, const std::string& text) {
    auto f = prefs->setString(key, text);
    loop.runUntilIdle();
  }
  std::vector<std::string> takeChanged() { return std::exchange(noting->changed, {}); }
  std::vector<std::string> takeLog() { return sink->takeSummaries(); }

  async::ManualEventLoop loop;
  storage::testing::TempDir dir;
  std::shared_ptr<logging::testing::RecordingLogSink> sink = std::make_shared<logging::testing::RecordingLogSink>();
  std::shared_ptr<logging::AppLogger> logger = std::make_shared<logging::AppLogger>(
      logging::LogProvenance::host("host-1"), std::vector<std::shared_ptr<logging::LogSink>>{sink});
  int primaryReplacements = 0;
  std::shared_ptr<storage::DurableWindowsPreferencesStore> durable;
  std::shared_ptr<KeyNotingPreferencesStore> noting;
  std::shared_ptr<storage::SharedPreferences> prefs;
};

}  // namespace yosk::player::testing
