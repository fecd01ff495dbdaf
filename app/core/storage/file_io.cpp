/*
 * Wraps blocking POSIX file calls so that a failed call surfaces as an exception carrying its
 * errno, while lastModified alone answers a failure with an empty result. Descriptors come from
 * openOrThrow and are held by Fd, which closes them even when a later step throws. The pieces fit
 * together as a durable replace: temporaryPathFor gives a name, writeNewFileSynced fills and
 * flushes that file, and renameReplacing moves it over the target and flushes the folder entries.
 */
#include "core/storage/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "core/storage/file_system_error.h"

namespace yosk::storage::fileio {
namespace {

// Sole owner of a descriptor. Copying is disabled because two owners would close the same number
// twice, and the second close could hit an unrelated file that had since reused it. The destructor
// ignores close errors, so writers call close() to learn of them.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports a failure (a late write error shows up here).
  void close(const std::filesystem::path& path) {
    const int fd = fd_;
    // Ownership is dropped before the call, so when throwLastError throws, the destructor sees -1
    // and does not close the number again.
    fd_ = -1;
    if (::close(fd) != 0) throwLastError("close", path);
  }

 private:
  int fd_;
};

// Repeats the open when a signal interrupts it. O_CLOEXEC keeps the descriptor out of programs
// started by exec. The mode counts only with O_CREAT, so callers opening existing files pass 0.
int openOrThrow(const std::filesystem::path& path, int flags, mode_t mode,
                const char* operation) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throwLastError(operation, path);
  return fd;
}

}  // namespace

void writeNewFileSynced(const std::filesystem::path& file, std::span<const std::uint8_t> bytes,
                        mode_t mode) {
  // O_EXCL makes an existing path fail with EEXIST instead of being overwritten. If a later step
  // throws, the partly written file stays on disk.
  Fd fd(openOrThrow(file, O_WRONLY | O_CREAT | O_EXCL, mode, "create"));
  // open() filters the mode through the umask: with umask 077 a requested 0644 would end up as
  // 0600.
  if (::fchmod(fd.get(), mode) != 0) throwLastError("chmod", file);
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A write may take fewer bytes than offered: if 4096 of 10000 are accepted, the next turn
    // starts at offset 4096 with 5904 left. An empty span skips the loop and leaves an empty file.
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throwLastError("write", file);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) throwLastError("fsync", file);
  fd.close(file);
}

void syncDirectory(const std::filesystem::path& dir) {
  // The parent path of a bare name such as "a.json" is empty and means the current folder; opening
  // an empty path would fail.
  Fd fd(openOrThrow(dir.empty() ? std::filesystem::path(".") : dir, O_RDONLY | O_DIRECTORY, 0,
                    "open folder"));
  // EINVAL says that this file system cannot fsync a folder, which is tolerated; other errors are
  // thrown.
  if (::fsync(fd.get()) != 0 && errno != EINVAL) throwLastError("fsync folder", dir);
}

void renameReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) throwLastError("rename", from);
  syncDirectory(to.parent_path());
  // A move between folders changes the entries of both, so both are flushed; within one folder the
  // first flush covers it.
  if (from.parent_path() != to.parent_path()) syncDirectory(from.parent_path());
}

Bytes readAllBytes(const std::filesystem::path& file) {
  Fd fd(openOrThrow(file, O_RDONLY, 0, "open"));
  Bytes out;
  std::uint8_t buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      throwLastError("read", file);
    }
    // Zero marks the end of the file. No size is asked for beforehand, so short reads need no
    // special handling.
    if (n == 0) break;
    out.insert(out.end(), buffer, buffer + n);
  }
  return out;
}

bool removeIfExists(const std::filesystem::path& file) {
  // Deleting first and looking at errno afterwards leaves no gap between a check and the deletion.
  if (::unlink(file.c_str()) == 0) return true;
  if (errno == ENOENT) return false;
  throwLastError("delete", file);
}

bool exists(const std::filesystem::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) return true;
  // ENOTDIR means that a parent in the path is not a folder, so nothing can exist below it. A
  // dangling link still counts as existing, because lstat looks at the link itself.
  if (errno == ENOENT || errno == ENOTDIR) return false;
  throwLastError("stat", path);
}

bool isRegularFile(const std::filesystem::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) return S_ISREG(st.st_mode);
  if (errno == ENOENT || errno == ENOTDIR) return false;
  throwLastError("stat", path);
}

void createDirectories(const std::filesystem::path& dir, mode_t mode) {
  if (dir.empty()) return;
  struct stat st;
  // stat follows links, so a link to a folder is accepted as the folder.
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return;
    throw FileSystemError("create folder", dir, ENOTDIR);
  }
  // Parents are made first: for "a/b/c" the calls go down to "a" and create on the way back. The
  // root is its own parent, and the comparison ends the recursion there.
  if (dir.has_parent_path() && dir.parent_path() != dir) createDirectories(dir.parent_path(), mode);
  if (::mkdir(dir.c_str(), mode) != 0) {
    // The path appeared after the stat above. This also covers a trailing slash: for "a/b/" the
    // parent is "a/b", which the recursion has just made.
    if (errno == EEXIST) return;
    throwLastError("create folder", dir);
  }
  // The new folder's entry must reach the disk before files in it count.
  syncDirectory(dir.has_parent_path() ? dir.parent_path() : std::filesystem::path("."));
}

std::optional<std::chrono::system_clock::time_point> lastModified(
    const std::filesystem::path& file) {
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  const auto since = std::chrono::seconds(st.st_mtim.tv_sec) +
                     std::chrono::nanoseconds(st.st_mtim.tv_nsec);
  // The clock's tick may be coarser than a nanosecond, so the cast can cut off the finest digits.
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(since));
}

std::vector<std::string> listRegularFiles(const std::filesystem::path& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) throwLastError("list folder", dir);
  std::vector<std::string> names;
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool regular = e->d_type == DT_REG;
    // Some file systems do not report an entry's type, and only then is the extra lookup made. An
    // entry that vanished meanwhile fails the lookup and is left out.
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      regular = ::fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(st.st_mode);
    }
    if (regular) names.push_back(name);
  }
  ::closedir(d);
  return names;
}

std::filesystem::path temporaryPathFor(const std::filesystem::path& target,
                                       std::chrono::system_clock::time_point now) {
  static std::atomic<std::uint64_t> sequence{0};
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  // The counter keeps names apart even when two calls pass the same time. For "/a/p.json" at 1.5 s
  // after the epoch, the first call gives "/a/p.json.tmp.1500000-1".
  return std::filesystem::path(target.string() + ".tmp." + std::to_string(micros) + "-" +
                               std::to_string(++sequence));
}

void probeAccess(const std::filesystem::path& file, bool forWriting) {
  Fd reading(openOrThrow(file, O_RDONLY, 0, "open"));
  if (forWriting) {
    // Without O_CREAT or O_TRUNC this neither creates a missing file nor changes the content of an
    // existing one.
    Fd appending(openOrThrow(file, O_WRONLY | O_APPEND, 0, "open for appending"));
  }
}

}  // namespace yosk::storage::fileio
