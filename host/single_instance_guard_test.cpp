/*
 * Exercises the guard end to end on real files, locks and Unix sockets under a fresh temporary
 * root: which keys are refused, what the owner publishes, takeover after a crash, the check of
 * activation messages, and the handover to a listening window. Several tests keep the first start
 * in owner_ and play the second start with another guard on the same folders. Where the second
 * start has to wait for an answer, it runs on a thread of its own while the test thread acts as
 * the owner.
 */
#include "host/single_instance_guard.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstring>
#include <fstream>
#include <future>

#include "host/activation_server.h"

namespace yosk::host {
namespace {

constexpr const char* kKey = "YOSK.YOSK ZUV";

class GuardTest : public ::testing::Test {
 protected:
  // Neither subfolder exists yet, so a test can tell from their absence that a guard has created
  // nothing.
  void SetUp() override {
    char tmpl[] = "/tmp/yosk-guard-XXXXXX";
    root_ = mkdtemp(tmpl);
    folders_ = {root_ / "data" / "yosk-zuv", root_ / "run" / "yosk-zuv"};
  }
  // owner_ is a fixture member and is destroyed only after this, so an owner not reset by its test
  // is destroyed with its folders already gone.
  void TearDown() override { std::filesystem::remove_all(root_); }

  // Builds a valid message from the record on disk, so owner_ must have acquired first; the guard
  // passed in is not read. Magic, version and token stay as published, and only bytes 8 to 11
  // change.
  ActivationBytes message(const SingleInstanceGuard&) {
    ActivationBytes m{};
    std::ifstream in(owner_->mappingName(), std::ios::binary);
    in.read(reinterpret_cast<char*>(m.data()), m.size());
    // The record's ready field becomes the sender's session.
    std::uint32_t s = sessionIdOf(getpid());
    // Little-endian whatever the host's byte order: session 258 (0x0102) is stored as 2, 1, 0, 0.
    for (int i = 0; i < 4; ++i) m[8 + i] = static_cast<std::uint8_t>(s >> (8 * i));
    return m;
  }

  std::filesystem::path root_;
  SingleInstanceGuard::Folders folders_;
  std::unique_ptr<SingleInstanceGuard> owner_;
};

TEST_F(GuardTest, InvalidKeysAreRefusedBeforeAnythingIsCreated) {
  // The empty key, both kinds of slash, non-ASCII letters and a colon are refused, while the dot
  // and the space in kKey are accepted.
  for (const char* key : {"", "a/b", "a\\b", "ключ", "a:b"}) {
    SingleInstanceGuard guard(folders_);
    EXPECT_EQ(guard.Acquire(key), SingleInstanceResult::failed) << key;
    EXPECT_EQ(guard.lastError(), EINVAL);
  }
  EXPECT_FALSE(std::filesystem::exists(root_ / "data"));
  SingleInstanceGuard twice(folders_);
  ASSERT_EQ(twice.Acquire(kKey), SingleInstanceResult::acquired);
  // A guard that already owns the key reports a misuse of the call here, not alreadyRunning, which
  // is the answer for another guard.
  EXPECT_EQ(twice.Acquire(kKey), SingleInstanceResult::failed);
  EXPECT_EQ(twice.lastError(), EINVAL);
}

TEST_F(GuardTest, OwnerPublishesAPrivateRecordAndASecondStartFindsItRunning) {
  owner_ = std::make_unique<SingleInstanceGuard>(folders_);
  ASSERT_EQ(owner_->Acquire(kKey), SingleInstanceResult::acquired);
  struct stat st;
  ASSERT_EQ(stat(owner_->mappingName().c_str(), &st), 0);
  // 12 bytes of header and 32 of token.
  EXPECT_EQ(st.st_size, 44);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(folders_.runtime.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ActivationBytes record{};
  std::ifstream(owner_->mappingName(), std::ios::binary).read(reinterpret_cast<char*>(record.data()), 44);
  // The magic has 'K' in its lowest byte, so little-endian order puts "KSOY" on disk; version 2
  // and ready 1 follow. The explicit length of 12 is needed because the expected bytes contain
  // zeros, where a string comparison would stop.
  EXPECT_EQ(std::memcmp(record.data(), "KSOY\x02\0\0\0\x01\0\0\0", 12), 0);

  SingleInstanceGuard second(folders_);
  EXPECT_EQ(second.Acquire(kKey), SingleInstanceResult::alreadyRunning);
  // No window listens yet: the owner is starting.
  EXPECT_EQ(second.ActivateExisting(), ActivationOutcome::noWindowFound);
  second.Release();

  owner_->Release();
  EXPECT_FALSE(std::filesystem::exists(owner_->mappingName()));
  SingleInstanceGuard next(folders_);
  EXPECT_EQ(next.Acquire(kKey), SingleInstanceResult::acquired);
}

TEST_F(GuardTest, AnOwnerThatCrashedIsTakenOver) {
  // The child owns the lock in a process of its own. _exit runs no destructors, so only the kernel
  // lets go of the lock. The exit status carries the result back, since a failed expectation in
  // the child would not reach the parent, and waitpid makes sure the child has ended before the
  // parent tries.
  pid_t child = fork();
  if (child == 0) {
    SingleInstanceGuard guard(folders_);
    _exit(guard.Acquire(kKey) == SingleInstanceResult::acquired ? 0 : 1);  // no Release: a crash
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  SingleInstanceGuard guard(folders_);
  EXPECT_EQ(guard.Acquire(kKey), SingleInstanceResult::acquired);
}

TEST_F(GuardTest, OnlyTheRightMessageFromTheSameUserAndSessionIsAccepted) {
  owner_ = std::make_unique<SingleInstanceGuard>(folders_);
  ASSERT_EQ(owner_->Acquire(kKey), SingleInstanceResult::acquired);
  ActivationBytes good = message(*owner_);
  ActivationPeer me{static_cast<std::uint32_t>(geteuid()), sessionIdOf(getpid())};
  EXPECT_TRUE(validateActivationMessage(me, good.data(), good.size()));

  struct Case {
    const char* name;
    std::function<void(ActivationBytes&, ActivationPeer&, std::size_t&)> edit;
  };
  // Each edit spoils one thing in a message that has just been accepted, so a refusal can be put
  // down to that field. Byte 40 lies in the token (12 to 43), version 1 is one below the current
  // one, and size 43 is one byte short.
  const std::vector<Case> cases = {
      {"token", [](auto& m, auto&, auto&) { m[40] ^= 1; }},
      {"magic", [](auto& m, auto&, auto&) { m[0] ^= 1; }},
      {"version", [](auto& m, auto&, auto&) { m[4] = 1; }},
      {"session in message", [](auto& m, auto&, auto&) { m[8] ^= 1; }},
      {"peer session", [](auto&, auto& p, auto&) { p.session ^= 1; }},
      {"peer user", [](auto&, auto& p, auto&) { p.uid += 1; }},
      {"size 43", [](auto&, auto&, auto& n) { n = 43; }},
  };
  for (const auto& c : cases) {
    ActivationBytes m = good;
    ActivationPeer p = me;
    std::size_t n = m.size();
    c.edit(m, p, n);
    EXPECT_FALSE(validateActivationMessage(p, m.data(), n)) << c.name;
  }
  owner_->Release();
  // The same bytes from the same peer passed above. The check takes no guard as argument, so
  // Release has to withdraw the token from what the check compares with.
  EXPECT_FALSE(validateActivationMessage(me, good.data(), good.size())) << "no token after release";
}

TEST_F(GuardTest, SecondStartHandsActivationToTheOwnersWindow) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  // The server's events need an application object to be delivered. Qt keeps a reference to argc
  // and uses argv, so both are declared first and outlive it.
  QCoreApplication app(argc, argv);
  owner_ = std::make_unique<SingleInstanceGuard>(folders_);
  ASSERT_EQ(owner_->Acquire(kKey), SingleInstanceResult::acquired);
  // Each round has its own server on the same path; the first is destroyed at the end of its
  // round, before the next one listens.
  for (bool raised : {true, false}) {
    int activations = 0;
    ActivationServer server([&] {
      ++activations;
      return raised;
    });
    ASSERT_EQ(server.listen(owner_->propertyName()), 0);
    struct stat st;
    ASSERT_EQ(stat(owner_->propertyName().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);

    // ActivateExisting waits for the owner's answer, which this thread can give only while it
    // processes events, so calling it here directly would leave both sides waiting.
    auto outcome = std::async(std::launch::async, [&] {
      SingleInstanceGuard second(folders_);
      EXPECT_EQ(second.Acquire(kKey), SingleInstanceResult::alreadyRunning);
      return second.ActivateExisting();
    });
    while (outcome.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
      QCoreApplication::processEvents();
    }
    EXPECT_EQ(outcome.get(), raised ? ActivationOutcome::activated : ActivationOutcome::windowNotForegrounded);
    EXPECT_EQ(activations, 1);
  }
}

TEST_F(GuardTest, AnOwnerThatAcceptsNoConnectionsDoesNotHangTheSecondStart) {
  owner_ = std::make_unique<SingleInstanceGuard>(folders_);
  ASSERT_EQ(owner_->Acquire(kKey), SingleInstanceResult::acquired);
  // A hung owner: it listens but never accepts, and its queue is full.
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // addr is zeroed and one byte is held back, so the path stays terminated.
  std::strncpy(addr.sun_path, owner_->propertyName().c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  std::vector<int> queued;
  // Non-blocking connects fill the queue until one is refused instead of waiting. The accepted
  // descriptors stay open in queued, so that their places remain taken.
  for (;;) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(fd, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd);
      break;
    }
    queued.push_back(fd);
  }

  auto outcome = std::async(std::launch::async, [&] {
    SingleInstanceGuard second(folders_);
    EXPECT_EQ(second.Acquire(kKey), SingleInstanceResult::alreadyRunning);
    return second.ActivateExisting();
  });
  // Three seconds is the bound under test; the result is kept so that the sockets are closed
  // before the check on the outcome, even when the time ran out.
  bool returned = outcome.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
  EXPECT_TRUE(returned) << "the second start waits on the owner without a bound";
  // Closing the listener lets a blocked start go on.
  close(listener);
  for (int fd : queued) close(fd);
  // get() waits for the thread to finish, so it has to come after the listener is closed.
  EXPECT_NE(outcome.get(), ActivationOutcome::activated);
}

}  // namespace
}  // namespace yosk::host
