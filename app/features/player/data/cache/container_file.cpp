/*
 * Writes and reads container files through POSIX descriptors. The writer gathers bytes in memory
 * and passes them on when 1 MiB is reached or on flush, sync or close. The reader gives each read
 * its own offset, so reads share no file position. Both accept a descriptor only after checking
 * that it is a regular file, and both mark a closed one with −1, which later calls test.
 */
#include "features/player/data/cache/container_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/storage/file_io.h"
#include "core/storage/file_system_error.h"
#include "core/utils/errors.h"
#include "features/player/data/cache/cache_errors.h"

namespace yosk::player::cache {
namespace {

constexpr std::size_t kBufferLimit = 1024 * 1024;

// No object owns the descriptor yet, so this closes it before throwing.
void requireRegularFile(int fd, const std::filesystem::path& path, const char* operation) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved first, because close() may change errno.
    const int error = errno;
    ::close(fd);
    throw storage::FileSystemError(operation, path, error);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw storage::FileSystemError(operation, path, EINVAL);
  }
}

}  // namespace

namespace detail {

void writeFully(int fd, std::span<const std::uint8_t> bytes, const std::filesystem::path& path) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOSPC || errno == EDQUOT) throw CacheStorageExhaustedException();
      storage::throwLastError("write", path);
    }
    // write() may take only part of the bytes; the loop goes on with the rest.
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
}

}  // namespace detail

std::shared_ptr<ContainerFileWriter> ContainerFileWriter::create(const std::filesystem::path& file) {
  storage::fileio::createDirectories(file.parent_path(), 0700);
  // Non-blocking so that a FIFO in its place cannot stall the loop.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) {
    if (errno == ENOSPC || errno == EDQUOT) throw CacheStorageExhaustedException();
    storage::throwLastError("create", file);
  }
  requireRegularFile(fd, file, "create");
  // The umask does not decide; a file that existed keeps no looser mode.
  if (::fchmod(fd, 0600) != 0) {
    const int error = errno;
    ::close(fd);
    throw storage::FileSystemError("create", file, error);
  }
  return std::shared_ptr<ContainerFileWriter>(new ContainerFileWriter(fd, file));
}

ContainerFileWriter::~ContainerFileWriter() {
  if (fd_ >= 0) ::close(fd_);
}

void ContainerFileWriter::requireOpen() const {
  if (fd_ < 0) throw StateError("container file is closed");
}

void ContainerFileWriter::write(std::span<const std::uint8_t> bytes) {
  requireOpen();
  // A large write skips the buffer only when it is empty; otherwise it would overtake bytes that
  // came earlier. So with 10 bytes waiting, 1 MiB is appended to them and both go out together.
  if (buffer_.empty() && bytes.size() >= kBufferLimit) {
    detail::writeFully(fd_, bytes, path_);
    return;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  if (buffer_.size() >= kBufferLimit) flush();
}

void ContainerFileWriter::flush() {
  requireOpen();
  if (buffer_.empty()) return;
  // Whatever happens, these bytes are not written twice.
  ByteChunk pending;
  // Leaves buffer_ empty before the write starts, so if that throws, the pending bytes are dropped
  // and a later flush or close does not repeat them.
  pending.swap(buffer_);
  detail::writeFully(fd_, pending, path_);
  // Clearing keeps the allocation, and the swap hands it back to buffer_ for the next writes.
  pending.clear();
  buffer_.swap(pending);
}

void ContainerFileWriter::sync() {
  // fsync covers only what the file has already received, so the buffer has to go first.
  flush();
  if (::fsync(fd_) != 0) {
    if (errno == ENOSPC || errno == EDQUOT) throw CacheStorageExhaustedException();
    storage::throwLastError("sync", path_);
  }
}

void ContainerFileWriter::close() {
  if (fd_ < 0) return;
  // The descriptor goes even when the last bytes fail.
  struct Closer {
    int& fd;
    ~Closer() {
      ::close(fd);
      fd = -1;
    }
  } closer{fd_};
  // Runs while the descriptor is still open; the closer acts when this scope ends, also when
  // flush() throws. The error still reaches the caller, and the writer counts as closed.
  flush();
}

std::shared_ptr<ContainerFileReader> ContainerFileReader::open(const std::filesystem::path& file) {
  // With O_NONBLOCK a FIFO opens without waiting for a writer, and the check below then refuses
  // it.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) storage::throwLastError("open", file);
  requireRegularFile(fd, file, "open");
  return std::shared_ptr<ContainerFileReader>(new ContainerFileReader(fd, file));
}

ContainerFileReader::~ContainerFileReader() {
  if (fd_ >= 0) ::close(fd_);
}

void ContainerFileReader::requireOpen() const {
  if (fd_ < 0) throw StateError("container file is closed");
}

std::uint64_t ContainerFileReader::length() const {
  requireOpen();
  struct stat st {};
  if (::fstat(fd_, &st) != 0) storage::throwLastError("stat", path_);
  return static_cast<std::uint64_t>(st.st_size);
}

async::Future<ByteChunk> ContainerFileReader::read(std::uint64_t offset, std::size_t length) const {
  // Failures, a closed file included, come back through the future and are not thrown at the
  // caller. The future is already complete when it is returned.
  try {
    requireOpen();
    ByteChunk out(length);
    std::size_t done = 0;
    while (done < length) {
      const ssize_t n = ::pread(fd_, out.data() + done, length - done, static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        storage::throwLastError("read", path_);
      }
      // End of file. Asking for 20 bytes at offset 90 of a 100-byte file reads 10, then 0, and the
      // result is cut to 10 bytes.
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    out.resize(done);
    return async::Future<ByteChunk>::value(std::move(out));
  } catch (...) {
    return async::Future<ByteChunk>::error(std::current_exception());
  }
}

ContainerReader ContainerFileReader::reader() {
  // The shared pointer keeps this object alive, but an explicit close() still takes effect: reads
  // through the function then fail with StateError.
  return [self = shared_from_this()](std::uint64_t offset, std::size_t length) { return self->read(offset, length); };
}

void ContainerFileReader::close() {
  if (fd_ < 0) return;
  ::close(fd_);
  // Keeps the destructor from closing the same number again, which may by then belong to another
  // file.
  fd_ = -1;
}

}  // namespace yosk::player::cache
