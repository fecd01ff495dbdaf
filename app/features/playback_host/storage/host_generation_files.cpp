/*
 * Names, lists, writes and verifies the generation files of the host area. A write encodes the
 * payload first, puts the text in a temporary file, flushes it and only then gives it the final
 * name, in a step that refuses an existing target. A read goes the other way: bytes, a UTF-8
 * check, then verifyEnvelope, which rebuilds the text from the parsed parts and compares it before
 * it checks the digest. Both sides rest on canonicalJson giving one text for one payload.
 * Generation numbers come from file names alone, through generationOf.
 */
#include "features/playback_host/storage/host_generation_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <system_error>

#include "core/storage/file_io.h"
#include "core/storage/file_system_error.h"
#include "core/utils/errors.h"
#include "core/utils/opaque_id.h"
#include "core/utils/sha256.h"
#include "core/utils/utf16.h"
#include "features/playback_host/domain/canonical_json.h"

namespace yosk::playback_host {

namespace fs = std::filesystem;
using storage::FileSystemError;

namespace {

constexpr std::string_view kDigestFailure = "Checksum envelope failed canonical digest verification";

// The number of "<prefix><N>.json", N in decimal from 1 without leading zeros.
std::optional<std::int64_t> generationOf(std::string_view prefix, std::string_view fileName) {
  constexpr std::string_view suffix = ".json";
  // The length check demands at least one digit and must come first. In "host-manifest.json" (18
  // characters) prefix and suffix (14 and 5) share a dot, so the subtraction below would wrap
  // around; in "host-manifest..json" (19) digits would be empty and front() invalid.
  if (fileName.size() <= prefix.size() + suffix.size() || !fileName.starts_with(prefix) ||
      !fileName.ends_with(suffix)) {
    return std::nullopt;
  }
  const std::string_view digits = fileName.substr(prefix.size(), fileName.size() - prefix.size() - suffix.size());
  // Refusing a leading zero gives each generation one possible name and rules out 0, which callers
  // use for "none". The digit test also stops "-1", which from_chars would accept for a signed
  // type.
  if (digits.front() == '0' ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::int64_t generation = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), generation);
  // The text is all digits by now, so what fails here is size: 9223372036854775807 fits,
  // 9223372036854775808 does not. Such a name has the form of a generation, so it is an error and
  // not merely absent.
  if (ec != std::errc() || end != digits.data() + digits.size()) {
    throw FormatError("Generation number is out of range");
  }
  return generation;
}

bool isLowerHexDigest(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Gives the temporary the target's name unless the target exists; the check
// and the rename are one step, so a generation is never replaced.
void promoteWithoutReplacing(const fs::path& temporary, const fs::path& target) {
  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST) throw StateError("Generation artifact already exists");
    // EINVAL and ENOSYS mean that the flag or the call is not supported; any other error is a real
    // failure and must not reach the fallback.
    if (errno != EINVAL && errno != ENOSYS) storage::throwLastError("rename", temporary);
    // A file system without the flag: a hard link refuses an existing name too.
    if (::link(temporary.c_str(), target.c_str()) != 0) {
      if (errno == EEXIST) throw StateError("Generation artifact already exists");
      storage::throwLastError("link", temporary);
    }
    // After the link both names lead to the same file, so dropping the temporary one leaves the
    // target complete.
    storage::fileio::removeIfExists(temporary);
  }
  // The new name is an entry in the folder, and flushing the file does not cover it; without this
  // a power loss could take the name away again.
  storage::fileio::syncDirectory(target.parent_path());
}

}  // namespace

// The view points into relativePath, so it must not outlive the artifact.
std::string_view HostArtifact::rootName() const {
  return relativePath.find('/') == std::string::npos ? std::string_view(relativePath)
                                                      : std::string_view();
}

HostGenerationFiles::HostGenerationFiles(const fs::path& applicationSupport)
    : root_(applicationSupport / kAreaFolder) {}

std::optional<std::int64_t> HostGenerationFiles::manifestGenerationOf(std::string_view fileName) {
  return generationOf("host-manifest.", fileName);
}

std::optional<std::int64_t> HostGenerationFiles::descriptorGenerationOf(std::string_view fileName) {
  return generationOf("descriptor.", fileName);
}

fs::path HostGenerationFiles::manifestFile(std::int64_t generation) const {
  return root_ / ("host-manifest." + std::to_string(generation) + ".json");
}

fs::path HostGenerationFiles::deviceFolder(std::string_view deviceId) const {
  // The opaque-id form admits no separator and no "." or ".." segment.
  if (!utils::isOpaqueId(deviceId)) {
    throw ArgumentError("deviceId", "must not be a filesystem path", std::string(deviceId));
  }
  return root_ / kDevicesFolder / std::string(deviceId);
}

fs::path HostGenerationFiles::descriptorFile(std::string_view deviceId, std::int64_t generation) const {
  return deviceFolder(deviceId) / ("descriptor." + std::to_string(generation) + ".json");
}

fs::path HostGenerationFiles::fileFor(const HostArtifact& artifact) const {
  return root_ / artifact.relativePath;
}

async::Future<std::vector<HostArtifact>> HostGenerationFiles::listArtifacts() const {
  return async::futureOf([root = root_]() -> std::vector<HostArtifact> {
    std::vector<HostArtifact> artifacts;
    // An area that was never written is an empty list, not an error.
    if (!storage::fileio::exists(root)) return artifacts;
    std::error_code ec;
    // With no options set, links to folders are not entered, and a folder that may not be read is
    // an error instead of being passed over.
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
    if (ec) throw FileSystemError("list folder", root, ec.value());
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
      if (ec) throw FileSystemError("list folder", root, ec.value());
      const auto status = it->symlink_status(ec);
      if (ec) throw FileSystemError("stat", it->path(), ec.value());
      if (!fs::is_regular_file(status)) continue;
      const fs::path relative = it->path().lexically_relative(root);
      std::vector<std::string> segments;
      for (const auto& part : relative) segments.push_back(part.string());
      // The depth counts as much as the name: "devices/descriptor.1.json" has two segments and
      // "devices/p1/deep/descriptor.3.json" four, so neither is owned. Only the start of the name
      // is tested, which lets temporaries in.
      const bool owned =
          (segments.size() == 1 && segments[0].starts_with("host-manifest.")) ||
          (segments.size() == 3 && segments[0] == kDevicesFolder &&
           segments[2].starts_with("descriptor."));
      if (owned) artifacts.push_back({relative.generic_string()});
    }
    // A failed step ends the iteration, so its error is picked up here, after the loop.
    if (ec) throw FileSystemError("list folder", root, ec.value());
    std::sort(artifacts.begin(), artifacts.end());
    return artifacts;
  });
}

std::int64_t HostGenerationFiles::highestManifestGeneration(const std::vector<HostArtifact>& artifacts) {
  // Generations start at 1, so 0 is free to mean that no manifest was found.
  std::int64_t highest = 0;
  for (const auto& artifact : artifacts) {
    const auto name = artifact.rootName();
    if (name.empty()) continue;
    if (const auto generation = manifestGenerationOf(name)) highest = std::max(highest, *generation);
  }
  return highest;
}

std::string HostGenerationFiles::sha256(const nlohmann::json& payload) {
  return utils::sha256Hex(canonicalJson(payload));
}

std::string HostGenerationFiles::envelopeText(const nlohmann::json& payload) {
  nlohmann::json envelope = nlohmann::json::object();
  envelope["payload"] = payload;
  envelope["sha256"] = sha256(payload);
  return canonicalJson(envelope);
}

async::Future<void> HostGenerationFiles::writeEnvelope(fs::path file, nlohmann::json payload) {
  // The callable owns its file and payload and moves nothing out of them, so it can be run more
  // than once.
  return files_.retrying([file = std::move(file), payload = std::move(payload)] {
    // Spares the work when the file is already there. The check that counts is in
    // promoteWithoutReplacing, which also refuses a file that appears after this line.
    if (storage::fileio::exists(file)) throw StateError("Generation artifact already exists");
    // Encoded before anything touches the disk: a payload that canonicalJson refuses, such as one
    // holding NaN, leaves neither folder nor temporary behind.
    const std::string text = envelopeText(payload);
    storage::fileio::createDirectories(file.parent_path());
    const fs::path temporary =
        storage::fileio::temporaryPathFor(file, async::EventLoop::current().wallNow());
    try {
      storage::fileio::writeNewFileSynced(
          temporary, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, 0644);
      promoteWithoutReplacing(temporary, file);
    } catch (...) {
      // Clears up after a failed write and a refused promotion alike, then lets the original error
      // go on.
      storage::DurableFileReplace::deleteQuietly(temporary);
      throw;
    }
  });
}

async::Future<VerifiedGenerationEnvelope> HostGenerationFiles::readEnvelope(fs::path file) const {
  return async::futureOf([file = std::move(file)] {
    const storage::Bytes bytes = storage::fileio::readAllBytes(file);
    const std::string text(bytes.begin(), bytes.end());
    // The missing OS error marks this as bad content; HostAreaScanner relies on it to skip the
    // file instead of giving up.
    if (!utils::isValidUtf8(text)) throw FileSystemError("decode", file, std::nullopt);
    return verifyEnvelope(text);
  });
}

VerifiedGenerationEnvelope HostGenerationFiles::verifyEnvelope(std::string_view text) {
  const nlohmann::json decoded = parseStrictJson(text);
  const nlohmann::json envelope = requireJsonObject(decoded, "checksum_envelope");
  // Comes before the at() below, which would throw the JSON library's own error for a missing key.
  requireExactKeys(envelope, {"payload", "sha256"}, "checksum_envelope");
  nlohmann::json payload = requireJsonObject(envelope.at("payload"), "checksum_envelope.payload");
  std::string digest = requireNonEmptyString(envelope, "sha256", "checksum_envelope");
  if (!isLowerHexDigest(digest)) throw FormatError(std::string(kDigestFailure));
  nlohmann::json reencoded = nlohmann::json::object();
  reencoded["payload"] = payload;
  reencoded["sha256"] = digest;
  // Catches what a JSON parser forgives, such as a blank between tokens, a trailing line break or
  // sha256 standing before payload. The rebuilt text uses the file's own digest, so this step
  // judges the form only.
  if (canonicalJson(reencoded) != text) throw FormatError(std::string(kDigestFailure));
  // Catches a change that keeps the canonical form, such as -5 turned into -4 in the payload.
  if (sha256(payload) != digest) throw FormatError(std::string(kDigestFailure));
  return VerifiedGenerationEnvelope{std::move(payload), std::move(digest)};
}

}  // namespace yosk::playback_host
