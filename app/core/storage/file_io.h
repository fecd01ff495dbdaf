#pragma once
// Synchronous file-system calls for the stores, on POSIX. Every failure is a
// FileSystemError with the call's errno. Nothing here retries; the durable
// replace layers retries and ordering on top.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace yosk::storage {

using Bytes = std::vector<std::uint8_t>;

namespace fileio {

// Creates a new file (it must not exist), writes the bytes, applies the mode
// exactly (not filtered by the umask) and flushes data and metadata to disk.
void writeNewFileSynced(const std::filesystem::path& file, std::span<const std::uint8_t> bytes,
                        mode_t mode);

// Flushes a folder's entries (renames, creations, deletions) to disk.
void syncDirectory(const std::filesystem::path& dir);

// rename(2): replaces an existing target in one step; then flushes the folder.
void renameReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

Bytes readAllBytes(const std::filesystem::path& file);

// Unlinks the file; false when it did not exist.
bool removeIfExists(const std::filesystem::path& file);

// Whether anything exists under the path (links not followed).
bool exists(const std::filesystem::path& path);

// Whether a regular file (links not followed) exists under the path.
bool isRegularFile(const std::filesystem::path& path);

// Creates the folder and any missing parents; new folders get the mode.
void createDirectories(const std::filesystem::path& dir, mode_t mode = 0755);

// Modification time, or none when it cannot be read.
std::optional<std::chrono::system_clock::time_point> lastModified(
    const std::filesystem::path& file);

// Base names of the regular files in the folder (links are not followed).
std::vector<std::string> listRegularFiles(const std::filesystem::path& dir);

// A fresh temporary name beside the target: the target's path, ".tmp.", the
// time in microseconds since the Unix epoch, "-" and a process-wide sequence
// number.
std::filesystem::path temporaryPathFor(const std::filesystem::path& target,
                                       std::chrono::system_clock::time_point now);

// Opens the file for reading (and, when asked, for appending) and closes it.
void probeAccess(const std::filesystem::path& file, bool forWriting);

}  // namespace fileio
}  // namespace yosk::storage
