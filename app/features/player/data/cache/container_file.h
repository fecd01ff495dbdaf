#pragma once
// Container files of the track cache on POSIX: the writer that a transfer
// fills and the reader that playback decrypts from. Loop thread; the calls
// block briefly (one chunk at a time).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "features/player/data/cache/container_io.h"

namespace yosk::player::cache {

// Failures: CacheStorageExhaustedException when the device is full (or the
// user's quota is), FileSystemError otherwise.
class ContainerFileWriter : public ContainerOutput {
 public:
  // Creates the file, or truncates it, with mode 0600; missing folders are
  // made with mode 0700. Links are not followed and only a regular file is
  // accepted, so nothing chosen by someone else is written through.
  static std::shared_ptr<ContainerFileWriter> create(const std::filesystem::path& file);
  ~ContainerFileWriter() override;

  const std::filesystem::path& path() const { return path_; }

  // Keeps up to 1 MiB in memory; more goes to the file at once.
  void write(std::span<const std::uint8_t> bytes) override;
  void flush() override;
  // Flushes, then forces data and size to the disk (before a promotion).
  void sync();
  // Flushes and closes; later calls do nothing. Dropping the writer without
  // close() closes the file and loses what was not flushed.
  void close();

 private:
  ContainerFileWriter(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  void requireOpen() const;

  int fd_;
  std::filesystem::path path_;
  ByteChunk buffer_;
};

// Failures: FileSystemError; StateError once closed.
class ContainerFileReader : public std::enable_shared_from_this<ContainerFileReader> {
 public:
  static std::shared_ptr<ContainerFileReader> open(const std::filesystem::path& file);
  ~ContainerFileReader();

  const std::filesystem::path& path() const { return path_; }
  // The file's length now.
  std::uint64_t length() const;
  // Repeats short reads until `length` bytes are read or the file ends.
  async::Future<ByteChunk> read(std::uint64_t offset, std::size_t length) const;
  // A reader for the codec; it keeps this file open while it lives.
  ContainerReader reader();
  // Later calls do nothing.
  void close();

 private:
  ContainerFileReader(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  void requireOpen() const;

  int fd_;
  std::filesystem::path path_;
};

namespace detail {
// write(2) until every byte is written; a full device (ENOSPC, EDQUOT) is
// CacheStorageExhaustedException, any other failure FileSystemError.
void writeFully(int fd, std::span<const std::uint8_t> bytes, const std::filesystem::path& path);
}  // namespace detail

}  // namespace yosk::player::cache
