/*
 * Keeps the queue's bytes in one file and replaces them through a synced temporary file and a
 * rename, so a reader finds the old content or the new, not a mix. Quarantine moves the file
 * aside, and a later write or remove clears such copies.
 */
#include "features/reporting/health/data/io_health_diagnostic_queue_storage.h"

#include <cerrno>

#include "core/storage/file_io.h"
#include "core/storage/file_system_error.h"

namespace yosk::health {

namespace fileio = storage::fileio;

std::optional<std::string> IoHealthDiagnosticQueueStorage::read() {
  if (!fileio::isRegularFile(file_)) return std::nullopt;
  const auto bytes = fileio::readAllBytes(file_);
  return std::string(bytes.begin(), bytes.end());
}

void IoHealthDiagnosticQueueStorage::write(const std::string& bytes) {
  fileio::createDirectories(file_.parent_path(), 0700);
  // The next call creates a new file, so a temporary left by an interrupted write has to go first.
  fileio::removeIfExists(tmp());
  fileio::writeNewFileSynced(tmp(), {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, 0600);
  // Runs after the new bytes are synced, so a failed write leaves the quarantine copy in place.
  deleteQuarantineCopies();
  fileio::renameReplacing(tmp(), file_);
  // The rename itself survives a power loss only once the folder is flushed.
  fileio::syncDirectory(file_.parent_path());
}

void IoHealthDiagnosticQueueStorage::quarantine() {
  fileio::createDirectories(file_.parent_path(), 0700);
  deleteQuarantineCopies();
  if (fileio::exists(file_)) fileio::renameReplacing(file_, quarantinePath());
  fileio::removeIfExists(tmp());
}

void IoHealthDiagnosticQueueStorage::remove() {
  fileio::removeIfExists(file_);
  fileio::removeIfExists(tmp());
  deleteQuarantineCopies();
}

void IoHealthDiagnosticQueueStorage::deleteQuarantineCopies() {
  const auto dir = file_.parent_path();
  if (!fileio::exists(dir)) return;
  std::vector<std::string> names;
  try {
    names = fileio::listRegularFiles(dir);
  } catch (const storage::FileSystemError& e) {
    if (e.isNotFound()) return;
    throw;
  }
  // Matches the plain copy and suffixed ones such as ".quarantine.1", but not ".quarantined".
  const auto base = file_.filename().string() + ".quarantine";
  for (const auto& name : names) {
    if (name == base || name.rfind(base + ".", 0) == 0) fileio::removeIfExists(dir / name);
  }
}

}  // namespace yosk::health
