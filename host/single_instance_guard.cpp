/*
 * Lets one process per user and instance key own a file lock, and lets a later start ask the owner
 * to come forward. Acquire takes the lock and publishes a random token in a private runtime
 * folder. A start that finds the lock taken calls ActivateExisting, which reads the token and
 * sends it over a Unix socket, then waits for a short reply. validateActivationMessage judges such
 * a message against the process-wide token and session that Acquire stored, and Release wipes the
 * token and gives up the lock.
 */
#include "host/single_instance_guard.h"

#include "core/platform/paths/app_folders.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

namespace yosk::host {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRetryInterval = std::chrono::milliseconds(10);
constexpr auto kRetryWindow = std::chrono::milliseconds(1000);
constexpr int kReplyTimeoutMs = 1000;

// The process-wide copy of the published token, read by the window's check.
std::array<std::uint8_t, kActivationTokenSize> gToken{};
bool gTokenSet = false;
std::uint32_t gSession = UINT32_MAX;

void putU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t getU32(const std::uint8_t* p) {
  // Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more shifted by
  // 24 would reach the sign bit. The order is little-endian on any host: 01 00 00 00 reads as 1.
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

bool validInstanceKey(const std::string& key) {
  // The key becomes part of file names. '/' is outside the accepted set, so a key cannot add a
  // path component.
  if (key.empty()) return false;
  for (char c : key) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
              c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// A private folder of this user: made when missing, refused when it is a
// link or belongs to someone else.
int ensurePrivateFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder.parent_path(), ec);
  // An existing folder is fine at this point because the checks below judge it. lstat does not
  // follow links, so a symlink fails the S_ISDIR test. A folder of this user with mode 0755 has
  // 0755 & 077 = 055 and is tightened to 0700.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return EPERM;
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return errno;
  return 0;
}

}  // namespace

std::uint32_t sessionIdOf(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/sessionid");
  unsigned long long v = 0;
  // UINT32_MAX stands for failure; it is also what the kernel reports for a process with no audit
  // session.
  if (!(in >> v) || v > UINT32_MAX) return UINT32_MAX;
  return static_cast<std::uint32_t>(v);
}

std::uint32_t activationAckValue() { return kActivationMagic; }

ActivationBytes encodeActivationRecord(const ActivationToken& token) {
  // Little-endian layout: magic at 0, version at 4, state at 8, token from 12. The activation
  // message reuses it, with the sender's session at 8.
  ActivationBytes record{};
  putU32(record.data(), kActivationMagic);
  putU32(record.data() + 4, kActivationVersion);
  putU32(record.data() + 8, 1);  // ready
  std::memcpy(record.data() + 12, token.data(), token.size());
  return record;
}

std::optional<ActivationToken> decodeActivationRecord(const std::uint8_t* data, std::size_t size) {
  if (!data || size != kActivationRecordSize || getU32(data) != kActivationMagic ||
      getU32(data + 4) != kActivationVersion || getU32(data + 8) != 1) {
    return std::nullopt;
  }
  ActivationToken token;
  std::memcpy(token.data(), data + 12, token.size());
  return token;
}

SingleInstanceGuard::Folders SingleInstanceGuard::defaultFolders() {
  Folders f;
  f.data = platform::appSupportDirectory();
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A relative value is ignored. The fallback sits in a shared temp folder, so the uid in its name
  // keeps users apart.
  if (runtime && runtime[0] == '/') {
    f.runtime = std::filesystem::path(runtime) / "yosk-zuv";
  } else {
    f.runtime = std::filesystem::temp_directory_path() / ("yosk-zuv-runtime-" + std::to_string(::geteuid()));
  }
  return f;
}

SingleInstanceGuard::SingleInstanceGuard(Folders folders) : folders_(std::move(folders)) {}

SingleInstanceGuard::~SingleInstanceGuard() { Release(); }

SingleInstanceResult SingleInstanceGuard::Acquire(const std::string& instanceKey) {
  // The descriptor stays open after alreadyRunning too, so a guard needs Release before it can try
  // again.
  if (lockFd_ >= 0 || !validInstanceKey(instanceKey)) {
    lastError_ = EINVAL;
    return SingleInstanceResult::failed;
  }
  std::string uid = std::to_string(::geteuid());
  std::uint32_t session = sessionIdOf(::getpid());
  std::filesystem::path lockPath = folders_.data / ("YOSK-ZUV." + uid + "." + instanceKey + ".lock");
  // Both names are set before the lock is tried, since ActivateExisting needs them after
  // alreadyRunning. They carry the session, while the lock name does not.
  mappingName_ =
      folders_.runtime / ("YOSK-ZUV.Activation." + uid + "." + std::to_string(session) + "." + instanceKey);
  propertyName_ =
      folders_.runtime / ("YOSK-ZUV.SingleInstance." + uid + "." + std::to_string(session) + "." + instanceKey);

  if (int e = ensurePrivateFolder(folders_.data)) {
    lastError_ = e;
    return SingleInstanceResult::failed;
  }
  lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd_ < 0) {
    lastError_ = errno;
    return SingleInstanceResult::failed;
  }
  if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return SingleInstanceResult::alreadyRunning;  // keep the handle, not owned
    lastError_ = errno;
    ::close(lockFd_);
    lockFd_ = -1;
    return SingleInstanceResult::failed;
  }
  ownsMutex_ = true;

  // Publish the record whole: written to a private file, then renamed into
  // place (a record of an owner that crashed is replaced).
  int error = ensurePrivateFolder(folders_.runtime);
  ActivationToken token{};
  if (!error && RAND_bytes(token.data(), static_cast<int>(token.size())) != 1) error = EIO;
  if (!error) {
    ActivationBytes record = encodeActivationRecord(token);
    // The temporary file sits beside its target so that rename swaps it in atomically; a reader
    // sees the old record or the whole new one. O_TRUNC clears a leftover from a crash.
    std::filesystem::path tmp = mappingName_;
    tmp += ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      error = errno;
    } else {
      bool ok = ::write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
      // error has to end up non-zero here, because it triggers both the unlink and the failure
      // path below.
      if (!ok) error = errno ? errno : EIO;
      ::close(fd);
      if (ok && ::rename(tmp.c_str(), mappingName_.c_str()) != 0) error = errno;
      if (error) ::unlink(tmp.c_str());
    }
    OPENSSL_cleanse(record.data(), record.size());
  }
  if (error) {
    OPENSSL_cleanse(token.data(), token.size());
    lastError_ = error;
    ::close(lockFd_);
    lockFd_ = -1;
    ownsMutex_ = false;
    return SingleInstanceResult::failed;
  }
  token_ = token;
  gToken = token;
  gTokenSet = true;
  gSession = session;
  OPENSSL_cleanse(token.data(), token.size());
  return SingleInstanceResult::acquired;
}

ActivationOutcome SingleInstanceGuard::ActivateExisting() {
  if (mappingName_.empty() || propertyName_.empty()) return ActivationOutcome::noWindowFound;
  std::uint32_t session = sessionIdOf(::getpid());
  auto start = Clock::now();
  // The owner takes the lock before it publishes, so a missing or undecodable record may just be
  // early. Such cases are retried every 10 ms for up to a second; once a record decodes, a single
  // attempt decides the outcome.
  while (Clock::now() < start + kRetryWindow) {
    int fd = ::open(mappingName_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
      if (errno != ENOENT) return ActivationOutcome::noWindowFound;
      std::this_thread::sleep_for(kRetryInterval);
      continue;
    }
    ActivationBytes record{};
    struct stat st;
    std::optional<ActivationToken> token;
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid()) {
      ssize_t n = ::read(fd, record.data(), record.size());
      if (n > 0) token = decodeActivationRecord(record.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    OPENSSL_cleanse(record.data(), record.size());
    if (!token) {
      std::this_thread::sleep_for(kRetryInterval);
      continue;
    }

    ActivationBytes message{};
    putU32(message.data(), kActivationMagic);
    putU32(message.data() + 4, kActivationVersion);
    putU32(message.data() + 8, session);
    std::memcpy(message.data() + 12, token->data(), kActivationTokenSize);
    OPENSSL_cleanse(token->data(), token->size());

    bool found = false;
    bool acknowledged = false;
    // Non-blocking: an owner whose queue is full must not hold this start forever.
    int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = propertyName_.string();
    // The strict comparison leaves room for the terminating zero that is copied with the path.
    if (sock >= 0 && path.size() < sizeof addr.sun_path) {
      std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
      auto deadline = Clock::now() + std::chrono::milliseconds(kReplyTimeoutMs);
      bool connected = false;
      // On a non-blocking Unix socket EAGAIN means the owner's backlog is full, which may pass;
      // another error ends the loop. The deadline is shared with the wait for the reply.
      while (!(connected = ::connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) &&
             errno == EAGAIN && Clock::now() < deadline) {
        std::this_thread::sleep_for(kRetryInterval);
      }
      ucred cred{};
      socklen_t len = sizeof cred;
      // Only an owner of this user and session is a candidate for the token.
      if (connected && ::getsockopt(sock, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid() &&
          sessionIdOf(cred.pid) == session) {
        found = true;
        if (::send(sock, message.data(), message.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(message.size())) {
          std::uint8_t reply[4];
          std::size_t got = 0;
          pollfd p{sock, POLLIN, 0};
          // A stream may deliver the 4 reply bytes in pieces, say 1 and then 3. Each poll gets
          // only the time left, so slow pieces cannot extend the wait.
          while (got < sizeof reply) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
            ssize_t n = ::recv(sock, reply + got, sizeof reply - got, 0);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
          }
          acknowledged = got == sizeof reply && getU32(reply) == activationAckValue();
        }
      }
    }
    if (sock >= 0) ::close(sock);
    OPENSSL_cleanse(message.data(), message.size());
    if (acknowledged) return ActivationOutcome::activated;
    return found ? ActivationOutcome::windowNotForegrounded : ActivationOutcome::noWindowFound;
  }
  return ActivationOutcome::noWindowFound;
}

void SingleInstanceGuard::Release() {
  OPENSSL_cleanse(token_.data(), token_.size());
  if (lockFd_ < 0) return;
  // After alreadyRunning the guard holds a descriptor but not the lock, so the owner's record must
  // stay. The lock file itself is left on disk: flock binds to the inode, and removing it could
  // let two processes each lock a different file of the same name.
  if (ownsMutex_) {
    OPENSSL_cleanse(gToken.data(), gToken.size());
    gTokenSet = false;
    ::unlink(mappingName_.c_str());  // still under the lock: no new owner yet
    ownsMutex_ = false;
  }
  ::close(lockFd_);
  lockFd_ = -1;
}

bool validateActivationMessage(const ActivationPeer& peer, const std::uint8_t* data, std::size_t size) {
  if (!data || size != kActivationRecordSize || !gTokenSet) return false;
  ActivationBytes message;
  std::memcpy(message.data(), data, size);
  bool ok = getU32(message.data()) == kActivationMagic && getU32(message.data() + 4) == kActivationVersion &&
            getU32(message.data() + 8) == gSession && peer.session == gSession && peer.uid == ::geteuid();
  std::uint8_t diff = 0;
  // Differences are gathered over the whole token without an early exit, so the time taken does
  // not show where the first mismatch lies. Equal bytes XOR to 0, and a differing bit stays set in
  // diff.
  for (std::size_t i = 0; i < kActivationTokenSize; ++i) diff |= message[12 + i] ^ gToken[i];
  OPENSSL_cleanse(message.data(), message.size());
  return ok && diff == 0;
}

}  // namespace yosk::host
