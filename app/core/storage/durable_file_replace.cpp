#include "core/storage/durable_file_replace.h"

#include <algorithm>
#include <charconv>

namespace yosk::storage {

namespace fs = std::filesystem;

DurableFileReplace::DurableFileReplace(SharingViolationRetryPolicy policy, DelayOperation delay,
                                       RenameOperation rename, mode_t fileMode)
    : policy_(std::move(policy)),
      delay_(std::move(delay)),
      rename_(std::move(rename)),
      fileMode_(fileMode) {
  if (!delay_) delay_ = [](std::chrono::milliseconds d) { return async::delay(d); };
  if (!rename_) rename_ = fileio::renameReplacing;
}

void DurableFileReplace::deleteQuietly(const fs::path& file) {
  try {
    fileio::removeIfExists(file);
  } catch (const FileSystemError&) {
  }
}

async::Future<void> DurableFileReplace::renameWithRetry(fs::path from, fs::path to) {
  return retrying([rename = rename_, from = std::move(from), to = std::move(to)] { rename(from, to); });
}

fs::path DurableFileReplace::writeTemporary(const fs::path& target,
                                            std::span<const std::uint8_t> bytes) {
  fileio::createDirectories(target.parent_path());
  const fs::path temporary = fileio::temporaryPathFor(target, async::EventLoop::current().wallNow());
  try {
    fileio::writeNewFileSynced(temporary, bytes, fileMode_);
  } catch (...) {
    deleteQuietly(temporary);
    throw;
  }
  return temporary;
}

async::Future<void> DurableFileReplace::promote(fs::path temporary, fs::path target) {
  try {
    const auto renamed = renameWithRetry(temporary, target);
    co_await renamed;
  } catch (...) {
    deleteQuietly(temporary);
    throw;
  }
}

async::Future<void> DurableFileReplace::replace(fs::path target, std::string text) {
  const fs::path temporary = writeTemporary(
      target, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  const auto promoted = promote(temporary, target);
  co_await promoted;
}

async::Future<void> DurableFileReplace::replaceBytes(fs::path target, Bytes bytes) {
  const fs::path temporary = writeTemporary(target, bytes);
  const auto promoted = promote(temporary, target);
  co_await promoted;
}

async::Future<BackupRotation> DurableFileReplace::replaceKeepingBackup(fs::path target,
                                                                       fs::path backup,
                                                                       std::string text,
                                                                       bool rotate) {
  // The owner may go while the rotation waits; promote through a copy.
  DurableFileReplace self = *this;
  const fs::path temporary = writeTemporary(
      target, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  BackupRotation rotation = BackupRotation::skipped;
  bool rotationFailed = false;
  try {
    if (rotate && fileio::exists(target)) {
      try {
        const auto renamed = renameWithRetry(target, backup);
        co_await renamed;
        rotation = BackupRotation::rotated;
      } catch (const FileSystemError&) {
        rotationFailed = true;
      }
    }
  } catch (...) {
    deleteQuietly(temporary);
    throw;
  }
  if (rotationFailed) rotation = BackupRotation::failed;
  const auto promoted = self.promote(temporary, target);
  co_await promoted;
  co_return rotation;
}

std::vector<fs::path> DurableFileReplace::temporariesOf(const fs::path& target) {
  const fs::path folder = target.parent_path();
  if (!fileio::exists(folder)) return {};
  const std::string prefix = target.filename().string() + ".tmp.";
  std::vector<std::pair<long long, std::string>> found;
  for (const auto& name : fileio::listRegularFiles(folder)) {
    if (!name.starts_with(prefix)) continue;
    const std::string rest = name.substr(prefix.size());
    const std::string first = rest.substr(0, rest.find('-'));
    long long time = 0;
    const char* begin = first.data() + (first.starts_with('+') ? 1 : 0);
    const auto [end, ec] = std::from_chars(begin, first.data() + first.size(), time);
    if (ec != std::errc() || end != first.data() + first.size() || first.empty()) time = 0;
    found.emplace_back(time, name);
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second > b.second;
  });
  std::vector<fs::path> out;
  for (const auto& [time, name] : found) out.push_back(folder / name);
  return out;
}

void DurableFileReplace::sweepStaleTemporaries(const fs::path& target) {
  for (const auto& file : temporariesOf(target)) fileio::removeIfExists(file);
}

}  // namespace yosk::storage
