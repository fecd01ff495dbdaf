/*
 * Loads, commits and recovers numbered host manifests together with the device descriptors they
 * reference. A load tries the manifest names from the highest number down and gives either a fully
 * verified state or a recovery result with the damage counted. A commit first checks descriptors
 * against the manifest in memory, then checks the number against the disk, then writes descriptors
 * and last the manifest. Recovery chains the two: it loads, takes the last valid state and commits
 * it under a new number. The public methods only put these coroutines on the store's serial queue,
 * which keeps a commit's listing valid until its writes are done.
 */
#include "features/playback_host/storage/host_manifest_store.h"

#include <algorithm>
#include <limits>
#include <map>
#include <utility>

#include "core/async/attempt.h"
#include "core/storage/file_io.h"
#include "core/utils/errors.h"

namespace yosk::playback_host {

namespace {

// Gives callers one exception type for file trouble. An error that already has that type passes
// unchanged, so it is not wrapped twice and keeps its first operation name. The pointer must not
// be null, since std::rethrow_exception requires an exception.
[[noreturn]] void rethrowAsStorage(const std::string& operation, const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const HostManifestStorageException&) {
    throw;
  } catch (...) {
    throw HostManifestStorageException(operation, error);
  }
}

// Device id → binding id; a later reference of the same device wins.
std::map<std::string, std::string> bindingsOf(const HostManifest& manifest) {
  std::map<std::string, std::string> bindings;
  for (const auto& binding : manifest.bindingReferences()) {
    // Assignment through operator[] is what lets the later reference win; emplace would keep the
    // first one.
    bindings[binding.deviceId()] = binding.bindingId();
  }
  return bindings;
}

// The empty result takes part in the comparison in belongsTo: a device the manifest gives no
// binding matches only a descriptor that has none either.
std::optional<std::string> bindingFor(const std::map<std::string, std::string>& bindings,
                                      const std::string& deviceId) {
  const auto it = bindings.find(deviceId);
  if (it == bindings.end()) return std::nullopt;
  return it->second;
}

// Same host, same verified customer, and the binding the manifest gives it.
bool belongsTo(const DeviceRuntimeDescriptor& descriptor, const HostManifest& manifest,
               const std::map<std::string, std::string>& bindings) {
  // A descriptor without a customer context never belongs, and has_value() must stay ahead of the
  // dereference.
  const auto& context = descriptor.customerContext();
  return descriptor.hostId() == manifest.hostId() && context.has_value() &&
         *context == manifest.customerContext() &&
         descriptor.outputBindingReference() == bindingFor(bindings, descriptor.deviceId());
}

// Returns the descriptors in reference order, and the first one that fails gives up the whole
// candidate, so a partial set never reaches the caller. The arguments are taken by value because
// the coroutine suspends at each read.
async::Future<std::vector<DeviceRuntimeDescriptor>> loadDescriptors(HostGenerationFiles files,
                                                                   HostManifest manifest) {
  const auto bindings = bindingsOf(manifest);
  std::vector<DeviceRuntimeDescriptor> descriptors;
  for (const auto& reference : manifest.descriptorReferences()) {
    const auto file = files.descriptorFile(reference.deviceId(), reference.generation());
    if (!storage::fileio::exists(file)) throw FormatError("Referenced descriptor is missing");
    auto reading = files.readEnvelope(file);
    const auto envelope = co_await reading;
    auto descriptor = DeviceRuntimeDescriptor::fromJson(envelope.payload);
    // The digest ties the file to this manifest: a descriptor that reads well on its own is still
    // rejected if the manifest names other content. The device and generation checks catch content
    // stored under another descriptor's file name.
    if (envelope.sha256 != reference.sha256() || descriptor.deviceId() != reference.deviceId() ||
        descriptor.generation() != reference.generation() ||
        !belongsTo(descriptor, manifest, bindings)) {
      throw FormatError("Descriptor identity or context mismatches manifest");
    }
    descriptors.push_back(std::move(descriptor));
  }
  co_return descriptors;
}

async::Future<HostManifestLoaded> loadCandidate(HostGenerationFiles files, std::int64_t generation) {
  auto reading = files.readEnvelope(files.manifestFile(generation));
  const auto envelope = co_await reading;
  auto manifest = HostManifest::fromJson(envelope.payload);
  // The file name decides the order in which candidates are tried, so a payload with another
  // number would make that order meaningless.
  if (manifest.generation() != generation) {
    throw FormatError("Manifest filename generation mismatches payload");
  }
  auto loading = loadDescriptors(files, manifest);
  auto descriptors = co_await loading;
  co_return HostManifestLoaded{std::move(manifest), std::move(descriptors)};
}

// Failures are split in two kinds here. Trouble with the listing or with a number in a name fails
// the load, while trouble inside one candidate only adds a reason and moves on to the next lower
// number.
async::Future<HostManifestLoadResult> loadFrom(HostGenerationFiles files) {
  auto listing = async::attempt(files.listArtifacts());
  auto listed = co_await listing;
  if (listed.failed()) rethrowAsStorage("load", listed.error());
  std::vector<HostArtifact> artifacts = std::move(listed.value());
  std::vector<std::int64_t> candidates;
  // Reading a number out of a name can throw, for instance when it does not fit in 64 bits.
  // Skipping such a name would hide a possibly newer generation, so the load fails instead.
  try {
    for (const auto& artifact : artifacts) {
      const auto name = artifact.rootName();
      if (name.empty()) continue;
      if (const auto generation = HostGenerationFiles::manifestGenerationOf(name)) {
        candidates.push_back(*generation);
      }
    }
  } catch (...) {
    rethrowAsStorage("load", std::current_exception());
  }
  // Highest number first, so the first candidate that verifies is the newest usable one.
  std::sort(candidates.begin(), candidates.end(), std::greater<>());
  if (candidates.empty()) {
    if (artifacts.empty()) co_return HostManifestAbsent{};
    // No candidate was tried, yet one reason is added so that a recovery result always carries at
    // least one.
    co_return HostManifestRecovery{std::move(artifacts), {HostManifestRecoveryReason{}}, std::nullopt};
  }
  std::vector<HostManifestRecoveryReason> reasons;
  for (const auto generation : candidates) {
    auto attempt = async::attempt(loadCandidate(files, generation));
    auto outcome = co_await attempt;
    if (outcome.failed()) {
      reasons.push_back({});
      continue;
    }
    // No reasons yet means the newest candidate verified. With 5 damaged and 3 sound, the loop
    // reaches 3 with one reason, so 3 is returned as lastValid and not as loaded.
    if (reasons.empty()) co_return std::move(outcome.value());
    co_return HostManifestRecovery{std::move(artifacts), std::move(reasons), std::move(outcome.value())};
  }
  co_return HostManifestRecovery{std::move(artifacts), std::move(reasons), std::nullopt};
}

void validateCommit(const std::vector<DeviceRuntimeDescriptor>& descriptors, const HostManifest& manifest) {
  std::map<std::string, const DeviceRuntimeDescriptor*> byDevice;
  // emplace keeps the first descriptor of a device, so duplicates leave the map smaller than the
  // vector: two for p1 give 1 against 2 and are refused below. The pointers refer into the
  // caller's vector, which must not change during the check.
  for (const auto& descriptor : descriptors) byDevice.emplace(descriptor.deviceId(), &descriptor);
  const auto& references = manifest.descriptorReferences();
  if (byDevice.size() != descriptors.size() || descriptors.size() != references.size()) {
    throw ArgumentError("descriptors", "Every manifest descriptor reference requires one descriptor");
  }
  const auto bindings = bindingsOf(manifest);
  for (const auto& reference : references) {
    const auto it = byDevice.find(reference.deviceId());
    if (it == byDevice.end() || it->second->generation() != reference.generation() ||
        !belongsTo(*it->second, manifest, bindings) ||
        HostManifestStore::descriptorDigest(*it->second) != reference.sha256()) {
      throw ArgumentError("descriptors", "Descriptor does not match its Host manifest reference");
    }
  }
}

async::Future<void> writeCommit(HostGenerationFiles files, std::vector<DeviceRuntimeDescriptor> descriptors,
                                HostManifest manifest) {
  auto listing = files.listArtifacts();
  const auto artifacts = co_await listing;
  // Every manifest name on disk counts, damaged or refused ones too: a
  // number once written is never written again.
  if (HostGenerationFiles::highestManifestGeneration(artifacts) >= manifest.generation()) {
    // Only a higher number is required, not the next one: after 4, a commit of 7 is accepted. The
    // check comes before the first write, so a refusal leaves the disk unchanged.
    throw StateError("Host manifest generation must increase monotonically");
  }
  // Descriptors first: a crash before the manifest leaves only unreferenced
  // descriptors, never a manifest whose descriptors are missing.
  for (const auto& descriptor : descriptors) {
    const auto file = files.descriptorFile(descriptor.deviceId(), descriptor.generation());
    const auto digest = HostManifestStore::descriptorDigest(descriptor);
    // Successive manifests often share descriptors, so an identical file is reused. One that
    // cannot be read counts as different, because overwriting it would break the write-once rule.
    if (storage::fileio::exists(file)) {
      auto reading = async::attempt(files.readEnvelope(file));
      auto existing = co_await reading;
      if (existing.failed() || existing.value().sha256 != digest) {
        throw StateError("Existing Device descriptor generation is not byte-identical");
      }
      continue;
    }
    auto writing = files.writeEnvelope(file, descriptor.toJson());
    co_await writing;
  }
  // The manifest makes the commit visible: until its file exists, a load still finds the previous
  // generation.
  auto writing = files.writeEnvelope(files.manifestFile(manifest.generation()), manifest.toJson());
  co_await writing;
}

async::Future<void> commitTo(HostGenerationFiles files, std::vector<DeviceRuntimeDescriptor> descriptors,
                             HostManifest manifest) {
  // Runs outside the attempt so that its ArgumentError reaches the caller as it is. Errors from
  // writeCommit, including its StateErrors, come out as the storage exception for "commit".
  validateCommit(descriptors, manifest);
  auto writing = async::attempt(writeCommit(files, descriptors, manifest));
  const auto written = co_await writing;
  if (written.failed()) rethrowAsStorage("commit", written.error());
}

async::Future<HostManifestLoaded> recoverFrom(HostGenerationFiles files) {
  // Calls the coroutines directly and not the store's queued methods: this already runs inside the
  // queue, and an operation queued from here would wait for itself.
  auto loading = loadFrom(files);
  auto result = co_await loading;
  auto* recovery = std::get_if<HostManifestRecovery>(&result);
  if (recovery == nullptr || !recovery->lastValid) {
    throw StateError("Host manifest has no verified recovery generation");
  }
  const auto highest = HostGenerationFiles::highestManifestGeneration(recovery->artifacts);
  // Must come before the addition below, since adding one to the largest value would overflow.
  if (highest == std::numeric_limits<std::int64_t>::max()) {
    throw StateError("Host manifest generation must increase monotonically");
  }
  // The same manifest in every field but its generation, above every
  // generation on disk (the damaged ones stay where they are).
  auto fields = recovery->lastValid->manifest.fields();
  fields.generation = highest + 1;
  // The descriptors keep their generations and digests, so the new manifest's references still fit
  // them and writeCommit normally finds them on disk and adds only the manifest.
  HostManifestLoaded recommitted{HostManifest(std::move(fields)), recovery->lastValid->descriptors};
  auto committing = commitTo(files, recommitted.descriptors, recommitted.manifest);
  co_await committing;
  co_return recommitted;
}

}  // namespace

HostManifestBootstrapDecision classifyHostManifestBootstrap(const HostManifestLoadResult& result) {
  if (const auto* loaded = std::get_if<HostManifestLoaded>(&result)) {
    return HostManifestBootstrapReady{*loaded};
  }
  if (const auto* recovery = std::get_if<HostManifestRecovery>(&result)) {
    return HostManifestBootstrapRecoveryRequired{*recovery};
  }
  return HostManifestBootstrapMigrationRequired{};
}

// The base class is initialised first, so the message is built before operation is moved from.
HostManifestStorageException::HostManifestStorageException(std::string operation, std::exception_ptr cause)
    : std::runtime_error("HostManifestStorageException(" + operation + ")"),
      operation_(std::move(operation)),
      cause_(std::move(cause)) {}

HostManifestStore::HostManifestStore(const std::filesystem::path& applicationSupport)
    : files_(applicationSupport) {}

async::Future<HostManifestLoadResult> HostManifestStore::load() {
  // loadFrom takes its own copy of files, so the coroutine does not depend on the lambda's capture
  // once it has suspended.
  return queue_.run([files = files_] { return loadFrom(files); });
}

async::Future<void> HostManifestStore::commit(std::vector<DeviceRuntimeDescriptor> descriptors,
                                              HostManifest manifest) {
  return queue_.run([files = files_, descriptors = std::move(descriptors), manifest = std::move(manifest)] {
    return commitTo(files, descriptors, manifest);
  });
}

async::Future<HostManifestLoaded> HostManifestStore::recoverLastValid() {
  return queue_.run([files = files_] { return recoverFrom(files); });
}

async::Future<std::int64_t> HostManifestStore::highestGeneration() {
  return queue_.run([files = files_]() -> async::Future<std::int64_t> {
    auto listing = async::attempt(files.listArtifacts());
    auto listed = co_await listing;
    // Taking the listing's value and reading the numbers both sit inside the try, so a failure of
    // either is reported as "load".
    try {
      co_return HostGenerationFiles::highestManifestGeneration(listed.value());
    } catch (...) {
      rethrowAsStorage("load", std::current_exception());
    }
  });
}

// Hashes the same JSON that writeCommit hands to writeEnvelope, which is why the result can be
// compared with the digest read back from a file.
std::string HostManifestStore::descriptorDigest(const DeviceRuntimeDescriptor& descriptor) {
  return HostGenerationFiles::sha256(descriptor.toJson());
}

}  // namespace yosk::playback_host
