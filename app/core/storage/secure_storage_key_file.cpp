/*
 * Loads the 32-byte sealing key from its file, or creates it once. A new key is written in full to
 * a temporary file and then published with link(), so processes racing to create it end up with
 * the same key.
 */
#include "core/storage/secure_storage_key_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/storage/file_system_error.h"

namespace yosk::storage {

SecureStorageKeyFile::SecureStorageKeyFile(std::filesystem::path folder)
    : folder_(std::move(folder)), path_(folder_ / kFileName) {}

std::optional<SealKey> SecureStorageKeyFile::load() const {
  // O_NOFOLLOW makes the open fail if the key file's name is a symbolic link.
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    throwLastError("open key", path_);
  }
  SealKey key{};
  std::uint8_t extra = 0;
  const ssize_t n = ::read(fd, key.data(), key.size());
  // One byte more is tried after a full read: 31 or 33 bytes are both rejected.
  const ssize_t more = n == static_cast<ssize_t>(key.size()) ? ::read(fd, &extra, 1) : 0;
  ::close(fd);
  if (n != static_cast<ssize_t>(key.size()) || more != 0) {
    wipeMemory(key.data(), key.size());
    throw SealError("The secure storage key file is damaged");
  }
  return key;
}

SealKey SecureStorageKeyFile::loadOrCreate() {
  if (auto key = load()) return *key;
  fileio::createDirectories(folder_, 0700);
  // Sets the mode even on a folder that already existed.
  if (::chmod(folder_.c_str(), 0700) != 0) throwLastError("chmod", folder_);
  SealKey key{};
  fillRandom(key);
  const auto temporary = folder_ / (std::string(kFileName) + ".new." + std::to_string(::getpid()));
  fileio::removeIfExists(temporary);
  fileio::writeNewFileSynced(temporary, key, 0600);
  // link() never replaces: a key that appeared meanwhile wins.
  const int linked = ::link(temporary.c_str(), path_.c_str());
  // Saved at once, because the removal below may change errno.
  const int linkErrno = errno;
  fileio::removeIfExists(temporary);
  if (linked != 0) {
    wipeMemory(key.data(), key.size());
    if (linkErrno != EEXIST) throw FileSystemError("create key", path_, linkErrno);
    // The loser of the race drops its own key and returns the winner's.
    if (auto existing = load()) return *existing;
    throw FileSystemError("create key", path_, ENOENT);
  }
  fileio::syncDirectory(folder_);
  return key;
}

}  // namespace yosk::storage
