/*
 * Stores the routing bindings as one checksummed JSON file per generation and reads back the
 * newest. Loading yields absent, loaded or recovery required, and the result is cached together
 * with the last usable snapshot, which later saves are checked against. If the newest file is
 * damaged, saving is refused until recover writes a fresh generation above it. The public methods
 * run their Now counterparts through queue_; those call each other directly, as they are already
 * inside a queued operation, and they touch the cache without any locking.
 */
#include "features/playback_host/routing/output_routing_binding_repository.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <string_view>

#include "core/storage/file_io.h"
#include "core/utils/errors.h"
#include "core/utils/sha256.h"
#include "core/utils/utf16.h"
#include "features/playback_host/domain/canonical_json.h"

namespace yosk::playback_host {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Must match the prefix in listGenerationFiles, or saved files would not be found again.
constexpr const char* kPrefix = "output-routing-bindings.";
constexpr const char* kLegacyName = "output-routing-bindings.json";

// A file written by a later version: not damage, but unusable here.
class NewerRoutingSchema : public std::runtime_error {
 public:
  NewerRoutingSchema() : std::runtime_error("output routing schema is newer") {}
};

// Uppercase digits are refused, as the digest is later compared as plain text.
bool isLowerHex64(const std::string& text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string readText(const fs::path& file) {
  const storage::Bytes bytes = storage::fileio::readAllBytes(file);
  std::string text(bytes.begin(), bytes.end());
  if (!utils::isValidUtf8(text)) throw FormatError("output routing checksum is invalid");
  return text;
}

// Accepts a file only if its text is exactly what canonical encoding would produce, so even an
// added space makes it invalid. `expected` is the generation from the file name; the legacy file
// has none.
OutputRoutingSnapshot readBindingsFile(const fs::path& file, std::optional<std::int64_t> expected) {
  const std::string text = readText(file);
  const json envelope = requireJsonObject(parseStrictJson(text), "output_routing_envelope");
  requireExactKeys(envelope, {"payload", "sha256"}, "output_routing_envelope");
  const json payload = requireJsonObject(envelope.at("payload"), "output_routing_envelope.payload");
  const json& digest = envelope.at("sha256");
  if (!digest.is_string() || !isLowerHex64(digest.get<std::string>()))
    throw FormatError("output routing checksum is invalid");
  // The digest covers the payload alone. Encoding the whole envelope again and comparing it with
  // the text covers the rest of the file.
  json reencoded = json::object();
  reencoded["payload"] = payload;
  reencoded["sha256"] = digest;
  if (canonicalJson(reencoded) != text || utils::sha256Hex(canonicalJson(payload)) != digest.get<std::string>())
    throw FormatError("output routing checksum is invalid");

  // The version is examined before the exact key set, so a later schema with additional keys ends
  // as NewerRoutingSchema and not as a key error.
  const auto version = payload.find("schema_version");
  if (version == payload.end() || !version->is_number_integer())
    throw FormatError("output routing schema version is invalid");
  if (version->is_number_unsigned() || version->get<std::int64_t>() > 1) throw NewerRoutingSchema();
  requireExactKeys(payload, {"schema_version", "generation", "bindings"}, "output_routing_payload");
  if (version->get<std::int64_t>() != 1) throw FormatError("output routing schema version is unsupported");

  const json& generation = payload.at("generation");
  const json& bindings = payload.at("bindings");
  // An unsigned value above INT64_MAX has to be caught here, before the conversion below would
  // change it.
  if (!generation.is_number_integer() || !bindings.is_array() ||
      (generation.is_number_unsigned() && generation.get<std::uint64_t>() > INT64_MAX))
    throw FormatError("output routing payload is invalid");
  const auto value = generation.get<std::int64_t>();
  // A file copied to another generation's name fails here: payload 5 in the file for 7 is refused.
  if (value < 0 || (expected && value != *expected)) throw FormatError("output routing payload is invalid");

  std::vector<OutputBinding> result;
  std::set<std::string> devices, endpoints;
  for (const json& entry : bindings) {
    requireJsonObject(entry, "output_routing_binding");
    requireExactKeys(entry, {"device_id", "endpoint_id"}, "output_routing_binding");
    const json& device = entry.at("device_id");
    const json& endpoint = entry.at("endpoint_id");
    if (!device.is_string() || !endpoint.is_string()) throw FormatError("output routing binding fields are invalid");
    OutputBinding binding{PlaybackHostDeviceId::parse(device.get<std::string>()),
                          WindowsEndpointId::parse(endpoint.get<std::string>())};
    // Exclusive both ways: a device has one endpoint and an endpoint one device. p1 on a together
    // with p2 on a is refused.
    if (!devices.insert(binding.deviceId.value()).second || !endpoints.insert(binding.endpointId.value()).second)
      throw FormatError("output routing bindings are not exclusive");
    result.push_back(std::move(binding));
  }
  return OutputRoutingSnapshot(value, std::move(result));
}

// Rethrows the error to sort it by type. A newer schema counts as damage here, so it leads to
// recovery. Other errors, such as a failed read, do not, so a passing I/O problem is not taken for
// a broken file.
bool isDamage(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const FormatError&) {
    return true;
  } catch (const NewerRoutingSchema&) {
    return true;
  } catch (...) {
    return false;
  }
}

// Damage gives none; anything else propagates.
std::optional<OutputRoutingSnapshot> readIfIntact(const fs::path& file, std::optional<std::int64_t> expected) {
  try {
    return readBindingsFile(file, expected);
  } catch (...) {
    if (!isDamage(std::current_exception())) throw;
    return std::nullopt;
  }
}

// The same rule as when reading, checked before a save so that a snapshot the reader would refuse
// is not written.
bool exclusive(const std::vector<OutputBinding>& bindings) {
  std::set<std::string> devices, endpoints;
  for (const auto& b : bindings) {
    if (!devices.insert(b.deviceId.value()).second || !endpoints.insert(b.endpointId.value()).second) return false;
  }
  return true;
}

std::string envelopeText(const OutputRoutingSnapshot& snapshot) {
  json bindings = json::array();
  for (const auto& b : snapshot.bindings())
    bindings.push_back(json{{"device_id", b.deviceId.value()}, {"endpoint_id", b.endpointId.value()}});
  json payload = json::object();
  payload["schema_version"] = 1;
  payload["generation"] = snapshot.generation();
  payload["bindings"] = std::move(bindings);
  json envelope = json::object();
  // The digest has to be taken before the payload is moved into the envelope on the next line.
  envelope["sha256"] = utils::sha256Hex(canonicalJson(payload));
  envelope["payload"] = std::move(payload);
  return canonicalJson(envelope);
}

}  // namespace

fs::path OutputRoutingBindingRepository::folderFor(const fs::path& applicationSupport) {
  return applicationSupport / "playback_host" / "routing";
}

OutputRoutingBindingRepository::OutputRoutingBindingRepository(fs::path folder, storage::DurableFileReplace files)
    : folder_(std::move(folder)), files_(std::move(files)) {}

fs::path OutputRoutingBindingRepository::legacyFile() const { return folder_ / kLegacyName; }

std::vector<OutputRoutingBindingRepository::GenerationFile> OutputRoutingBindingRepository::listGenerationFiles()
    const {
  std::vector<GenerationFile> out;
  if (!storage::fileio::exists(folder_)) return out;
  constexpr std::string_view prefix = "output-routing-bindings.";
  constexpr std::string_view suffix = ".json";
  for (const std::string& name : storage::fileio::listRegularFiles(folder_)) {
    // "output-routing-bindings.<digits>.json"
    const std::string_view n(name);
    // The legacy name has 28 characters and matches both prefix and suffix, because they share its
    // dot. Requiring more than 24 + 5 = 29 excludes it and leaves at least one character for the
    // number.
    if (n.size() <= prefix.size() + suffix.size() || !n.starts_with(prefix) || !n.ends_with(suffix)) continue;
    const std::string_view digits = n.substr(prefix.size(), n.size() - prefix.size() - suffix.size());
    // Needed because from_chars would accept a minus sign. Numbers too large for int64 are skipped
    // below.
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    std::int64_t generation = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), generation);
    if (error != std::errc() || end != digits.data() + digits.size()) continue;
    out.push_back({generation, folder_ / name});
  }
  // Sorted by number, not by name, so 10 comes before 9. Callers rely on the newest being first.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.generation > b.generation; });
  return out;
}

OutputRoutingBindingLoad OutputRoutingBindingRepository::loadNow() {
  // The disk is read once; afterwards save, recover and removeAll keep the cache current.
  if (cached_) return *cached_;
  const auto files = listGenerationFiles();
  OutputRoutingBindingLoad result = OutputRoutingBindingsAbsent{};
  std::optional<OutputRoutingSnapshot> fallback;
  if (files.empty()) {
    if (!storage::fileio::exists(legacyFile())) {
      // An absent store counts as generation 0 with no bindings, which gives the first save
      // something to compare with.
      fallback = OutputRoutingSnapshot(0, {});
    } else if (auto legacy = readIfIntact(legacyFile(), std::nullopt)) {
      result = OutputRoutingBindingsLoaded{*legacy};
      fallback = legacy;
    } else {
      result = OutputRoutingBindingsRecoveryRequired{std::nullopt};
    }
  } else if (auto newest = readIfIntact(files.front().path, files.front().generation)) {
    result = OutputRoutingBindingsLoaded{*newest};
    fallback = newest;
  } else {
    // Looks for the newest older file that is intact. With 7 and 6 damaged and 5 intact, the
    // result is recovery required with 5 as the fallback; the older state is offered, not silently
    // used.
    for (std::size_t i = 1; i < files.size() && !fallback; ++i) fallback = readIfIntact(files[i].path, files[i].generation);
    result = OutputRoutingBindingsRecoveryRequired{fallback};
  }
  cached_ = result;
  fallback_ = fallback;
  return result;
}

// Takes the snapshot by value because a coroutine may outlive its caller's copy. `retain` permits
// deleting old generations after the write.
async::Future<void> OutputRoutingBindingRepository::saveNow(OutputRoutingSnapshot snapshot, bool retain) {
  if (std::holds_alternative<OutputRoutingBindingsRecoveryRequired>(loadNow()))
    throw StateError("routing bindings require explicit recovery");
  if (fallback_) {
    // With generation 5 stored, saving 4 fails, saving 5 again passes only with equal bindings,
    // and 6 is written.
    if (snapshot.generation() < fallback_->generation())
      throw StateError("routing binding generation cannot move backwards");
    if (snapshot.generation() == fallback_->generation()) {
      // The empty state of an absent folder is not on disk yet: it is written.
      if (snapshot.bindings() == fallback_->bindings() && !std::holds_alternative<OutputRoutingBindingsAbsent>(*cached_))
        co_return;
      if (snapshot.bindings() != fallback_->bindings())
        throw StateError("routing binding generation already has different content");
    }
  }
  if (!exclusive(snapshot.bindings())) throw ArgumentError("snapshot", "bindings must be exclusive");
  const std::string text = envelopeText(snapshot);
  storage::fileio::createDirectories(folder_);
  const fs::path file = folder_ / (kPrefix + std::to_string(snapshot.generation()) + ".json");
  // An existing generation file is not overwritten. Equal bindings count as already saved,
  // different ones are an error, and a damaged file makes the read throw.
  if (storage::fileio::exists(file)) {
    if (readBindingsFile(file, snapshot.generation()).bindings() != snapshot.bindings())
      throw StateError("routing binding generation already has different content");
  } else {
    auto written = files_.replace(file, text);
    co_await written;
  }
  // Updated only after the write has succeeded, so a failed one leaves the cache at the previous
  // state.
  fallback_ = snapshot;
  cached_ = OutputRoutingBindingsLoaded{snapshot};
  // Removed only now that a generation file holds the bindings; from then on loadNow would ignore
  // it anyway.
  storage::fileio::removeIfExists(legacyFile());
  if (!retain) co_return;
  const auto listed = listGenerationFiles();
  // The list is newest first, so the two highest generations stay: of 5, 4 and 3, file 3 goes.
  for (std::size_t i = 2; i < listed.size(); ++i) storage::fileio::removeIfExists(listed[i].path);
}

async::Future<OutputRoutingSnapshot> OutputRoutingBindingRepository::recoverNow() {
  const auto loaded = loadNow();
  const auto* recovery = std::get_if<OutputRoutingBindingsRecoveryRequired>(&loaded);
  if (!recovery) throw StateError("routing bindings do not require recovery");
  const auto listed = listGenerationFiles();
  // One above the highest number on disk, even if that file is damaged, so the new file sorts
  // first and replaces none. With 7 damaged and 5 as the fallback, the bindings of 5 are written
  // as 8. With just a damaged legacy file, an empty generation 1 is written.
  const std::int64_t generation = listed.empty() ? 1 : listed.front().generation + 1;
  std::vector<OutputBinding> bindings = recovery->fallback ? recovery->fallback->bindings() : std::vector<OutputBinding>{};
  OutputRoutingSnapshot next(generation, std::move(bindings));
  // saveNow refuses to run while the cache says recovery required, so the cache is first set to
  // the state being recovered from.
  if (recovery->fallback) {
    cached_ = OutputRoutingBindingsLoaded{*recovery->fallback};
    fallback_ = recovery->fallback;
  } else {
    cached_ = OutputRoutingBindingsAbsent{};
    fallback_ = OutputRoutingSnapshot(0, {});
  }
  // Without retention, the damaged generation files stay on disk until a later ordinary save trims
  // them.
  auto saved = saveNow(next, false);
  co_await saved;
  co_return next;
}

void OutputRoutingBindingRepository::removeAllNow() {
  cached_.reset();
  fallback_.reset();
  auto listed = listGenerationFiles();
  // Goes from oldest to newest, so if a removal throws midway, the newest generation is still
  // there and an older one does not take its place.
  for (auto it = listed.rbegin(); it != listed.rend(); ++it) storage::fileio::removeIfExists(it->path);
  storage::fileio::removeIfExists(legacyFile());
}

async::Future<OutputRoutingBindingLoad> OutputRoutingBindingRepository::load() {
  return queue_.run([this] { return loadNow(); });
}

async::Future<void> OutputRoutingBindingRepository::save(OutputRoutingSnapshot snapshot) {
  // The lambda owns the snapshot, as it may run after this call has returned. It holds only a
  // plain pointer to the repository, which must outlive the queued work.
  return queue_.run([this, snapshot = std::move(snapshot)] { return saveNow(snapshot, true); });
}

async::Future<OutputRoutingSnapshot> OutputRoutingBindingRepository::recover() {
  return queue_.run([this] { return recoverNow(); });
}

async::Future<void> OutputRoutingBindingRepository::removeAll() {
  return queue_.run([this] { removeAllNow(); });
}

}  // namespace yosk::playback_host
