// Loads every store a killed program left in $XDG_DATA_HOME with the
// program's own code and prints one line per fault: a store that does not
// load, a file a store set aside as damaged, a cache entry whose container is
// not whole. Exit 0 with no output when all is well, 1 with faults, 2 when the
// check itself could not run.
//   yosk_store_check <device id> ...
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/async/manual_event_loop.h"
#include "core/storage/device_runtime_storage.h"
#include "core/storage/durable_windows_preferences_store.h"
#include "core/storage/file_io.h"
#include "core/storage/preferences_file_codec.h"
#include "core/storage/secure_storage_platform.h"
#include "features/player/data/cache/content_key_vault.h"
#include "features/player/data/cache/testing/cache_entry_check.h"
#include "features/player/data/cache/track_cache_manager.h"
#include "features/playback_host/lifecycle/testing/host_data_paths.h"
#include "features/playback_host/storage/host_manifest_store.h"
#include "features/reporting/data/log_queue.h"
#include "features/reporting/health/application/health_diagnostic_queue.h"
#include "features/reporting/health/data/io_health_diagnostic_queue_storage.h"

namespace {

using namespace yosk;
using playback_host::testing::HostDataPaths;
namespace fs = std::filesystem;

std::vector<std::string> faults;

void fault(const std::string& what) { faults.push_back(what); }

template <class T>
T settle(async::ManualEventLoop& loop, async::Future<T> future) {
  loop.runUntilIdle();
  if (!future.isCompleted()) throw std::runtime_error("a store did not answer");
  if constexpr (std::is_void_v<T>) {
    future.get();
  } else {
    return future.get();
  }
}

// Names the stores give the files they could not read.
bool setAside(const std::string& name) {
  for (const char* mark : {".damaged-", ".unreadable-", ".corrupt-", ".quarantine"}) {
    if (name.find(mark) != std::string::npos) return true;
  }
  return false;
}

std::set<fs::path> setAsideFiles(const fs::path& root) {
  std::set<fs::path> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (setAside(it->path().filename().string())) found.insert(fs::relative(it->path(), root));
  }
  return found;
}

// The file and its backup each decode: the store would recover from either
// quietly, and so hide a torn write.
void checkPreferences(async::ManualEventLoop& loop, const HostDataPaths& paths) {
  const auto files = paths.preferences();
  for (const auto& file : {files.primary, files.backup}) {
    if (!storage::fileio::exists(file)) continue;
    const auto name = file.filename().string();
    const auto bytes = storage::fileio::readAllBytes(file);
    const auto decoded = storage::PreferencesFileCodec::decode(bytes);
    if (const auto* corrupt = std::get_if<storage::CorruptPreferences>(&decoded)) {
      fault(std::string("preferences: ") + name + " does not decode: " + corrupt->reason);
    } else if (std::holds_alternative<storage::EmptyPreferences>(decoded)) {
      fault(std::string("preferences: ") + name + " is empty");
    }
  }
  const auto store = settle(loop, storage::DurableWindowsPreferencesStore::open(paths.appSupport));
  if (store->primaryState() == storage::PrimaryFileState::unknown) fault("preferences: the file did not read");
}

// The sealed file itself and its backup, each read alone: the backup would
// hide a lost or torn file.
void checkSecureStorage(async::ManualEventLoop& loop, const HostDataPaths& paths,
                        const std::vector<std::string>& devices) {
  const auto file = paths.secureStorageFile();
  const auto backup = fs::path(file.string() + ".bak");
  // Beside the app folder: the data checked is a copy of this user's own.
  const auto alone = paths.appSupport.parent_path() / "yosk-store-check";
  for (const auto& [name, data] : {std::pair{"secure storage", file}, std::pair{"secure storage backup", backup}}) {
    if (!storage::fileio::exists(data)) {
      if (data == file) fault("secure storage: the file is missing");
      continue;
    }
    fs::remove_all(alone);
    fs::create_directories(alone);
    fs::copy_file(data, alone / storage::SealedFileSecureStorage::kDataFileName);
    auto sealed = std::make_shared<storage::SealedFileSecureStorage>(alone, paths.keys);
    try {
      const auto entries = settle(loop, sealed->readAll({}));
      if (entries.size() < devices.size()) fault(std::string(name) + ": fewer entries than players");
    } catch (const std::exception& e) {
      fault(std::string(name) + ": " + e.what());
    }
  }
  fs::remove_all(alone);
}

void checkHost(async::ManualEventLoop& loop, const HostDataPaths& paths, const std::vector<std::string>& devices) {
  playback_host::HostManifestStore manifests(paths.appSupport);
  const auto loaded = settle(loop, manifests.load());
  if (const auto* ok = std::get_if<playback_host::HostManifestLoaded>(&loaded)) {
    if (ok->descriptors.size() != devices.size()) fault("host manifest: wrong number of descriptors");
  } else if (const auto* damaged = std::get_if<playback_host::HostManifestRecovery>(&loaded)) {
    fault("host manifest: needs recovery, " + std::to_string(damaged->reasons.size()) + " damaged artifact(s)");
  } else {
    fault("host manifest: absent");
  }
  playback_host::OutputRoutingBindingRepository routes(paths.outputBindings());
  const auto bindings = settle(loop, routes.load());
  if (!std::holds_alternative<playback_host::OutputRoutingBindingsLoaded>(bindings)) {
    fault("output bindings: do not load");
  }
}

void checkQueues(async::ManualEventLoop& loop, const std::string& device) {
  const auto folder = HostDataPaths::reporting(device);
  for (const auto& [file, key] : {std::pair{"play_log.json", "plays"}, std::pair{"download_log.json", "downloads"},
                                  std::pair{"client_log.json", "clientLogs"}}) {
    if (!storage::fileio::exists(folder / file)) continue;
    auto queue = std::make_shared<reporting::LogQueue>(folder / file, key);
    queue->load();
    // A queue that cannot read its file moves it aside; one still marked
    // "needsReseed" is whole, its reseed simply not done before the kill.
    if (!storage::fileio::exists(folder / file)) fault(device + ": " + file + " does not load");
  }
  const auto healthFile = folder / "health_diagnostic_queue.json";
  if (storage::fileio::exists(healthFile)) {
    auto queue = std::make_shared<health::HealthDiagnosticQueue>(
        std::make_shared<health::IoHealthDiagnosticQueueStorage>(healthFile),
        [] { return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()); });
    const auto result = settle(loop, queue->load());
    if (result.status == health::HealthQueueLoadStatus::quarantined) {
      fault(device + ": the health queue does not load");
    }
  }
}

void checkCache(async::ManualEventLoop& loop, const HostDataPaths& paths) {
  using namespace player::cache;
  auto sealed = std::make_shared<storage::SealedFileSecureStorage>(paths.appSupport, paths.keys);
  const auto vault = settle(loop, openContentKeyVault(sealed));
  const auto cache = settle(loop, TrackCacheManager::load(paths.appSupport / TrackCacheManager::kFolderName, vault,
                                                          std::int64_t{1} << 40));
  if (vault->isDegraded()) fault("cache: the key vault is degraded");
  for (const auto& id : cache->trackIds()) {
    const auto why = player::cache::testing::entryFault(*cache, *vault, id);
    if (!why.empty()) fault("cache: " + id + ": " + why);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> devices(argv + 1, argv + argc);
  try {
    async::ManualEventLoop loop(std::chrono::system_clock::now());
    const HostDataPaths paths;
    // A store that throws names its own fault; the others still run.
    const auto check = [](const std::string& store, const std::function<void()>& run) {
      try {
        run();
      } catch (const std::exception& e) {
        fault(store + ": " + e.what());
      }
    };
    // What the program set aside, before anything here loads.
    const auto before = setAsideFiles(paths.appSupport);
    for (const auto& file : before) fault("set aside as damaged: " + file.string());
    check("preferences", [&] { checkPreferences(loop, paths); });
    check("secure storage", [&] { checkSecureStorage(loop, paths, devices); });
    check("host", [&] { checkHost(loop, paths, devices); });
    for (const auto& d : devices) check(d, [&] { checkQueues(loop, d); });
    check("cache", [&] { checkCache(loop, paths); });
    // A store that finds its file torn sets it aside and carries on: what
    // these loads set aside is a torn file all the same.
    for (const auto& file : setAsideFiles(paths.appSupport)) {
      if (!before.contains(file)) fault("torn, set aside when loaded: " + file.string());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the check could not run: %s\n", e.what());
    return 2;
  }
  for (const auto& f : faults) std::printf("%s\n", f.c_str());
  return faults.empty() ? 0 : 1;
}
