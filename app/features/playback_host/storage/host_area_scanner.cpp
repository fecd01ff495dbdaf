/*
 * Finds the newest usable manifest and descriptors by working from file names: it collects the
 * generation numbers, sorts them downwards and reads files until one passes. The root manifests
 * come first, then each sub-folder of the devices folder gets the same search for its descriptors.
 * A failed read is caught per file and handed to endsScan, which decides between trying the next
 * lower generation and failing the whole scan. The highest numbers are taken before any file is
 * read, so they also count files that turn out to be damaged.
 */
#include "features/playback_host/storage/host_area_scanner.h"

#include <algorithm>
#include <functional>
#include <system_error>

#include "core/async/attempt.h"
#include "core/storage/file_io.h"
#include "core/storage/file_system_error.h"
#include "core/utils/utf16.h"

namespace yosk::playback_host {

namespace fs = std::filesystem;

namespace {

void rejectNewerSchema(const nlohmann::json& payload) {
  const auto it = payload.find("schema_version");
  if (it == payload.end() || !it->is_number_integer()) return;
  // An unsigned number is compared as unsigned, because 18446744073709551615 read as a signed
  // 64-bit value would turn into -1 and pass as an old schema.
  const bool newer = it->is_number_unsigned() ? it->get<std::uint64_t>() > 1 : it->get<std::int64_t>() > 1;
  if (newer) throw HostAreaNewerSchema();
}

// A newer schema, or a file the system would not open or read, ends the scan;
// anything else wrong with one file only skips it.
bool endsScan(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const HostAreaNewerSchema&) {
    return true;
  } catch (const storage::FileSystemError& e) {
    // readEnvelope reports text that is not UTF-8 without an OS error, which is damage to that one
    // file. With an OS error the file may be intact, and passing over it could present an older
    // generation as the newest.
    return e.osError().has_value();
  } catch (...) {
    return false;
  }
}

std::vector<std::int64_t> newestFirst(std::vector<std::int64_t> generations) {
  std::sort(generations.begin(), generations.end(), std::greater<>());
  return generations;
}

// Direct sub-folders of `dir` (links not followed), by name.
std::vector<std::string> subfolders(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) throw storage::FileSystemError("list folder", dir, ec.value());
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) throw storage::FileSystemError("list folder", dir, ec.value());
    const auto status = it->symlink_status(ec);
    if (ec) throw storage::FileSystemError("stat", it->path(), ec.value());
    if (fs::is_directory(status)) names.push_back(it->path().filename().string());
  }
  // A failed increment makes the iterator equal to end, so the loop stops without reaching its own
  // check; here a listing cut short becomes an error instead of passing as complete.
  if (ec) throw storage::FileSystemError("list folder", dir, ec.value());
  return names;
}

async::Future<std::optional<HostManifest>> readManifest(HostGenerationFiles files, std::int64_t generation) {
  auto reading = files.readEnvelope(files.manifestFile(generation));
  const auto envelope = co_await reading;
  // Must come before fromJson: a newer payload that the model refuses would otherwise count as
  // damaged and be skipped.
  rejectNewerSchema(envelope.payload);
  auto manifest = HostManifest::fromJson(envelope.payload);
  // The payload must agree with its file name. A host-manifest.4.json that holds generation 9
  // yields nothing, and the caller goes on to the next lower number.
  if (manifest.generation() != generation) co_return std::nullopt;
  co_return std::optional<HostManifest>(std::move(manifest));
}

async::Future<std::optional<DeviceRuntimeDescriptor>> readDescriptor(HostGenerationFiles files,
                                                                    std::string folderName,
                                                                    std::int64_t generation) {
  auto reading = files.readEnvelope(files.descriptorFile(folderName, generation));
  const auto envelope = co_await reading;
  rejectNewerSchema(envelope.payload);
  auto descriptor = DeviceRuntimeDescriptor::fromJson(envelope.payload);
  if (descriptor.deviceId() != folderName || descriptor.generation() != generation) co_return std::nullopt;
  co_return std::optional<DeviceRuntimeDescriptor>(std::move(descriptor));
}

async::Future<ScannedPlayer> scanPlayer(HostGenerationFiles files, std::string folderName) {
  ScannedPlayer player{folderName, std::nullopt, 0};
  std::vector<std::int64_t> generations;
  // Joined by hand because deviceFolder throws for a name that is no opaque id. For such a folder
  // the throw comes later, from descriptorFile inside the attempt, so the player is still listed,
  // only without a descriptor.
  const fs::path folder = files.root() / HostGenerationFiles::kDevicesFolder / folderName;
  for (const auto& name : storage::fileio::listRegularFiles(folder)) {
    if (const auto generation = HostGenerationFiles::descriptorGenerationOf(name)) {
      generations.push_back(*generation);
    }
  }
  generations = newestFirst(std::move(generations));
  if (!generations.empty()) player.highestDescriptorGeneration = generations.front();
  for (const auto generation : generations) {
    auto attempt = async::attempt(readDescriptor(files, folderName, generation));
    auto outcome = co_await attempt;
    if (outcome.failed()) {
      if (endsScan(outcome.error())) outcome.rethrowIfFailed();
      continue;
    }
    if (outcome.value()) {
      player.descriptor = std::move(outcome.value());
      break;
    }
  }
  co_return player;
}

// Takes its own copy of files, which lives in the coroutine frame, so the scan does not depend on
// the scanner outliving it.
async::Future<HostAreaScan> scanArea(HostGenerationFiles files) {
  HostAreaScan scan;
  auto listing = files.listArtifacts();
  const auto artifacts = co_await listing;
  std::vector<std::int64_t> generations;
  for (const auto& artifact : artifacts) {
    const auto name = artifact.rootName();
    // Descriptors lie in folders and have no root name; scanPlayer lists them itself.
    if (name.empty()) continue;
    if (const auto generation = HostGenerationFiles::manifestGenerationOf(name)) {
      generations.push_back(*generation);
    }
  }
  generations = newestFirst(std::move(generations));
  if (!generations.empty()) scan.highestManifestGeneration = generations.front();
  for (const auto generation : generations) {
    auto attempt = async::attempt(readManifest(files, generation));
    auto outcome = co_await attempt;
    if (outcome.failed()) {
      if (endsScan(outcome.error())) outcome.rethrowIfFailed();
      continue;
    }
    if (outcome.value()) {
      scan.manifest = std::move(outcome.value());
      break;
    }
  }

  const fs::path devices = files.root() / HostGenerationFiles::kDevicesFolder;
  if (!storage::fileio::exists(devices)) co_return scan;
  auto folders = subfolders(devices);
  std::sort(folders.begin(), folders.end(),
            [](const std::string& a, const std::string& b) { return utils::compareUtf16(a, b) < 0; });
  for (const auto& folder : folders) {
    auto scanning = scanPlayer(files, folder);
    scan.players.push_back(co_await scanning);
  }
  co_return scan;
}

}  // namespace

HostAreaScanner::HostAreaScanner(const fs::path& applicationSupport) : files_(applicationSupport) {}

async::Future<HostAreaScan> HostAreaScanner::scan() const {
  return scanArea(files_);
}

}  // namespace yosk::playback_host
