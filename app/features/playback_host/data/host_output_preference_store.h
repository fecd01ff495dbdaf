#pragma once
// The outputs the venue chose for its players, kept in one checksum envelope,
// <application support>/playback_host/output-preferences.json, replaced whole
// on every write; writing no choice at all removes the file.
//
// Loop thread only. Neither call serialises its callers (HostOutputPreferences
// is the only one and writes whole maps). read raises FileSystemError for the
// disk and FormatError for any damage, changing nothing on disk; write raises
// the file-system errors and leaves the previous file intact when it fails.
#include <filesystem>
#include <map>
#include <string>

#include "core/async/future.h"
#include "core/storage/durable_file_replace.h"
#include "features/playback_host/routing/windows_output_identity.h"

namespace yosk::playback_host {

using ChosenOutputs = std::map<std::string, WindowsOutputIdentity>;

class HostOutputPreferenceStore {
 public:
  // Touches no file.
  explicit HostOutputPreferenceStore(const std::filesystem::path& applicationSupport,
                                     storage::DurableFileReplace files = storage::DurableFileReplace());
  virtual ~HostOutputPreferenceStore() = default;

  const std::filesystem::path& file() const { return file_; }

  // An absent file reads as an empty map.
  virtual async::Future<ChosenOutputs> read() const;
  virtual async::Future<void> write(ChosenOutputs chosenOutputs);

 private:
  std::filesystem::path file_;
  storage::DurableFileReplace files_;
};

}  // namespace yosk::playback_host
