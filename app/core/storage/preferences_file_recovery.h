#pragma once
// Loading the preferences at start-up from whatever state a crash, a full disk
// or another program left: a valid primary, an interrupted write, the backup,
// or nothing. A file that cannot be used is moved to a set-aside name, never
// overwritten; a file that cannot be read is left for the first write to set
// aside. Warnings go to the log under "core.storage.preferences".
#include "core/async/future.h"
#include "core/storage/durable_file_replace.h"
#include "core/storage/preference_map.h"
#include "core/storage/preferences_files.h"

namespace yosk::storage {

inline constexpr const char* kPreferencesLogTag = "core.storage.preferences";

enum class PrimaryFileState {
  trusted,      // read or written by this process: the next write may rotate it
  replaceable,  // absent, empty, set aside or not the source: overwrite, never rotate
  unknown,      // exists but unread: set it aside before the first write
};

struct LoadedPreferences {
  PreferenceMap values;
  PrimaryFileState state = PrimaryFileState::replaceable;
  bool backupUnread = false;  // set the backup aside before rotating onto it
};

struct PreferencesFileRecovery {
  static async::Future<LoadedPreferences> load(const PreferencesFiles& files,
                                               DurableFileReplace& replace);
  // Keeps the three newest ".corrupt-" and ".unreadable-" files of each kind.
  static void pruneSetAsideFiles(const PreferencesFiles& files);
};

}  // namespace yosk::storage
