#pragma once
// Here: our own JSON preferences file on Linux; the name is the Windows design's.
// The preferences store: values in memory, written as one JSON file through
// durable replace with the previous good file kept as ".bak", recovered at
// open from any damaged state without overwriting what it could not read.
// Loop thread only; lives for the process once opened.
#include <filesystem>
#include <memory>

#include "core/storage/coalescing_preferences_writer.h"
#include "core/storage/durable_file_replace.h"
#include "core/storage/preferences_file_recovery.h"
#include "core/storage/preferences_store_platform.h"

namespace yosk::storage {

class DurableWindowsPreferencesStore : public PreferencesStorePlatform {
 public:
  // Loads from the folder; never fails (a failed load starts empty and sets
  // both files aside at the first write).
  static async::Future<std::shared_ptr<DurableWindowsPreferencesStore>> open(
      std::filesystem::path folder, DurableFileReplace replace = DurableFileReplace());

  PreferenceMap getAll() const override;
  PreferenceMap getAllWithParameters(const GetAllParameters& parameters) const override;
  async::Future<bool> setValue(const std::string& key, PreferenceValue value) override;
  async::Future<bool> remove(const std::string& key) override;
  // Completes when every scheduled change is written or its batch failed;
  // true only when the values are on disk.
  async::Future<bool> flush();

  PrimaryFileState primaryState() const { return state_; }
  const PreferencesFiles& files() const { return files_; }

  DurableWindowsPreferencesStore(PreferencesFiles files, DurableFileReplace replace,
                                 LoadedPreferences loaded);
  ~DurableWindowsPreferencesStore() override;

 private:
  async::Future<void> persist(PreferenceMap snapshot);

  PreferencesFiles files_;
  DurableFileReplace replace_;
  PreferenceMap values_;
  PrimaryFileState state_;
  bool backupUnread_;
  std::unique_ptr<CoalescingPreferencesWriter> writer_;
  // Cleared when the store goes, so a write in flight stops touching it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace yosk::storage
