/*
 * Picks the preference values to start with by trying sources in a fixed order and stopping at the
 * first usable one. load runs choose, which reads the primary; an interrupted write is tried only
 * if the primary is missing, and the backup is asked when neither gave values. The answer carries
 * a state that tells the next write whether it may rotate the primary onto the backup. Clean-up
 * comes last, because until then a temporary may still be needed as a source.
 */
#include "core/storage/preferences_file_recovery.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <variant>

#include "core/logging/app_logger.h"
#include "core/storage/preferences_file_codec.h"

namespace yosk::storage {
namespace {

namespace fs = std::filesystem;
using logging::Log;

// length is kept beside the outcome because the quarantine message reports it after the bytes are
// gone.
struct Decoded {
  DecodedPreferences content;
  std::size_t length = 0;
};
struct Missing {};
struct Unreadable {
  std::exception_ptr error;
};
using FileRead = std::variant<Decoded, Missing, Unreadable>;

std::chrono::system_clock::time_point wallNow() { return async::EventLoop::current().wallNow(); }

// Turns file errors into values: not found becomes Missing, any other FileSystemError becomes
// Unreadable. Other exceptions pass on to the awaiting coroutine. The path is taken by value, so
// it stays valid while the read waits or is retried.
async::Future<FileRead> readFile(DurableFileReplace& replace, fs::path file) {
  FileRead result = Missing{};
  try {
    const auto reading = replace.retrying([file] { return fileio::readAllBytes(file); });
    const Bytes bytes = co_await reading;
    result = Decoded{PreferencesFileCodec::decode(bytes), bytes.size()};
  } catch (const FileSystemError& e) {
    if (e.isNotFound()) {
      result = Missing{};
    } else {
      result = Unreadable{std::current_exception()};
    }
  }
  co_return result;
}

// The cast cuts off part minutes: an age of 7 min 30 s gives "7 min".
std::string ageOf(const fs::path& file) {
  const auto modified = fileio::lastModified(file);
  if (!modified) return "unknown";
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(wallNow() - *modified);
  return std::to_string(minutes.count()) + " min";
}

// A failed rename is only logged and loading goes on; an exception other than FileSystemError ends
// the whole load.
async::Future<void> quarantine(DurableFileReplace& replace, fs::path file, std::string reason,
                               std::size_t length) {
  const std::string details =
      " (" + std::to_string(length) + " bytes, " + reason + ")";
  const std::string name = file.filename().string();
  try {
    const auto renamed = replace.renameWithRetry(
        file, PreferencesFiles::setAsidePath(file, PreferencesFiles::kCorruptMarker, wallNow()));
    co_await renamed;
    Log::warn(kPreferencesLogTag, "quarantined corrupt file " + name + details);
  } catch (const FileSystemError&) {
    Log::warn(kPreferencesLogTag, "corrupt file " + name + " not quarantined" + details,
              std::current_exception());
  }
}

// Returns stateIfRestored with the backup's values and stateOtherwise with an empty map. They
// differ where the primary is missing or empty: after a restore it must not be rotated over the
// backup that was just used.
async::Future<LoadedPreferences> consultBackup(const PreferencesFiles& files,
                                               DurableFileReplace& replace,
                                               bool startedEmptyAfterCorruption,
                                               PrimaryFileState stateIfRestored,
                                               PrimaryFileState stateOtherwise) {
  const auto reading = readFile(replace, files.backup);
  const FileRead read = co_await reading;
  if (const auto* unreadable = std::get_if<Unreadable>(&read)) {
    Log::warn(kPreferencesLogTag, "backup file unreadable", unreadable->error);
    co_return LoadedPreferences{{}, stateOtherwise, true};
  }
  if (const auto* decoded = std::get_if<Decoded>(&read)) {
    if (const auto* valid = std::get_if<ValidPreferences>(&decoded->content)) {
      Log::warn(kPreferencesLogTag, "restored from backup (age: " + ageOf(files.backup) + ")");
      co_return LoadedPreferences{valid->values, stateIfRestored, false};
    }
    if (const auto* corrupt = std::get_if<CorruptPreferences>(&decoded->content)) {
      const auto quarantined = quarantine(replace, files.backup, corrupt->reason, decoded->length);
      co_await quarantined;
      Log::warn(kPreferencesLogTag, "started empty after corruption");
      co_return LoadedPreferences{{}, stateOtherwise, false};
    }
  }
  // Reached with a missing or empty backup. A corrupt one has logged this line above and returned,
  // so it appears once per load.
  if (startedEmptyAfterCorruption) Log::warn(kPreferencesLogTag, "started empty after corruption");
  co_return LoadedPreferences{{}, stateOtherwise, false};
}

async::Future<std::optional<LoadedPreferences>> promoteInterruptedWrite(
    const PreferencesFiles& files, DurableFileReplace& replace) {
  for (const auto& temporary : DurableFileReplace::temporariesOf(files.primary)) {
    const auto reading = readFile(replace, temporary);
    const FileRead read = co_await reading;
    const auto* decoded = std::get_if<Decoded>(&read);
    const auto* valid = decoded ? std::get_if<ValidPreferences>(&decoded->content) : nullptr;
    // Truncated, empty, unreadable or vanished temporaries are passed over. The first valid one
    // ends the search, even if moving it fails.
    if (valid == nullptr) continue;
    bool promoted = false;
    try {
      const auto renamed = replace.renameWithRetry(temporary, files.primary);
      co_await renamed;
      promoted = true;
    } catch (const FileSystemError&) {
      Log::warn(kPreferencesLogTag, "interrupted write not promoted", std::current_exception());
    }
    Log::warn(kPreferencesLogTag, std::string("recovered an interrupted write (promoted: ") +
                                      (promoted ? "true" : "false") + ")");
    // The values are used either way. Without the rename there is still no primary, hence
    // replaceable.
    co_return LoadedPreferences{valid->values,
                                promoted ? PrimaryFileState::trusted : PrimaryFileState::replaceable,
                                false};
  }
  co_return std::nullopt;
}

async::Future<LoadedPreferences> choose(const PreferencesFiles& files, DurableFileReplace& replace) {
  const auto reading = readFile(replace, files.primary);
  const FileRead read = co_await reading;
  if (const auto* unreadable = std::get_if<Unreadable>(&read)) {
    Log::warn(kPreferencesLogTag, "primary file unreadable", unreadable->error);
    const auto consulted = consultBackup(files, replace, false, PrimaryFileState::unknown,
                                         PrimaryFileState::unknown);
    co_return co_await consulted;
  }
  // Only a missing primary leads to the temporaries; with an empty or corrupt one they are not
  // read.
  if (std::holds_alternative<Missing>(read)) {
    const auto promoting = promoteInterruptedWrite(files, replace);
    if (auto recovered = co_await promoting) co_return *recovered;
    const auto consulted = consultBackup(files, replace, false, PrimaryFileState::replaceable,
                                         PrimaryFileState::trusted);
    co_return co_await consulted;
  }
  const auto& decoded = std::get<Decoded>(read);
  if (const auto* valid = std::get_if<ValidPreferences>(&decoded.content)) {
    co_return LoadedPreferences{valid->values, PrimaryFileState::trusted, false};
  }
  if (const auto* corrupt = std::get_if<CorruptPreferences>(&decoded.content)) {
    const auto quarantined = quarantine(replace, files.primary, corrupt->reason, decoded.length);
    co_await quarantined;
    const auto consulted = consultBackup(files, replace, true, PrimaryFileState::replaceable,
                                         PrimaryFileState::replaceable);
    co_return co_await consulted;
  }
  // What is left is an empty primary. It stays in place and counts as trusted if the backup gives
  // no values either.
  const auto consulted = consultBackup(files, replace, false, PrimaryFileState::replaceable,
                                       PrimaryFileState::trusted);
  co_return co_await consulted;
}

// The marker must occur in name, which the caller checks first. Digits must fill the rest:
// ".corrupt-200" gives 200, while ".corrupt-x", an empty rest or a number too big for long long
// gives 0 and so ranks as oldest.
long long timeAfter(const std::string& name, const std::string& marker) {
  const std::string rest = name.substr(name.rfind(marker) + marker.size());
  long long value = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  return ec == std::errc() && end == rest.data() + rest.size() && !rest.empty() ? value : 0;
}

}  // namespace

void PreferencesFileRecovery::pruneSetAsideFiles(const PreferencesFiles& files) {
  if (!fileio::exists(files.folder)) return;
  const std::string prefix = files.primary.filename().string() + ".";
  const auto names = fileio::listRegularFiles(files.folder);
  // Primary and backup share one group per marker, since the prefix also fits the ".bak" names.
  // Corrupt times 300, 200, 100 and x plus a new one leave the new one, 300 and 200.
  for (const std::string marker : {PreferencesFiles::kCorruptMarker, PreferencesFiles::kUnreadableMarker}) {
    std::vector<std::pair<long long, std::string>> group;
    for (const auto& name : names) {
      if (name.starts_with(prefix) && name.find(marker) != std::string::npos) {
        group.emplace_back(timeAfter(name, marker), name);
      }
    }
    // Numbers are compared, not text, so 1000 is newer than 999; the names only break ties, which
    // keeps the choice repeatable.
    std::sort(group.begin(), group.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : a.second > b.second;
    });
    for (std::size_t i = 3; i < group.size(); ++i) {
      DurableFileReplace::deleteQuietly(files.folder / group[i].second);
    }
  }
}

async::Future<LoadedPreferences> PreferencesFileRecovery::load(const PreferencesFiles& files,
                                                               DurableFileReplace& replace) {
  // own lives in this coroutine's frame, so the references held by choose and its helpers stay
  // valid across every wait. replace is not copied and must outlive the load.
  const PreferencesFiles own = files;  // the caller's copy may go while this waits
  const auto choosing = choose(own, replace);
  LoadedPreferences loaded = co_await choosing;
  // Runs after choosing, so a file set aside just now counts among the three kept. Catching
  // everything keeps a failed clean-up from losing the values already loaded.
  try {
    DurableFileReplace::sweepStaleTemporaries(own.primary);
    pruneSetAsideFiles(own);
  } catch (...) {
    Log::warn(kPreferencesLogTag, "stale files not cleaned up", std::current_exception());
  }
  co_return loaded;
}

}  // namespace yosk::storage
