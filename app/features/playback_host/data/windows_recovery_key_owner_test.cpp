// The recovery key owner against the host program's real recovery-key
// channel (RSA-3072 keys in a temporary key folder) over the in-process
// messenger, on the virtual loop.
#include "features/playback_host/data/windows_recovery_key_owner.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/platform/channels/in_process_messenger.h"
#include "core/platform/platform_channels.h"
#include "core/utils/encoding.h"
#include "core/utils/errors.h"
#include "features/playback_host/data/testing/recovery_receipt_sealer.h"
#include "features/playback_host/data/testing/scripted_secure_storage.h"
#include "features/playback_host/data/testing/store_test_support.h"
#include "host/recovery_key_channel.h"

namespace yosk::playback_host {
namespace {

using async::testing::settle;
using async::testing::settleError;
using channels::EncodableMap;
using channels::EncodableValue;
using testing::failsWith;

// failsWith compares these with what() for equality, so a changed word in an error's text fails
// the tests.
constexpr const char* kStateText = "Windows recovery-key material is incomplete or invalid.";
constexpr const char* kUnavailableText = "Windows recovery-key material is unavailable.";
constexpr const char* kUnsupportedText = "Windows recovery-key provisioning is unsupported on this platform.";
constexpr const char* kReceiptText = "The provisioning receipt is invalid or cannot be decrypted.";

// Joins a real host channel and the app's messenger end on one manually driven loop, with a fresh
// key folder and storage for each test. The messenger is registered globally, so the constructor
// installs it and the destructor must take it out again.
class RecoveryKeyOwnerTest : public ::testing::Test {
 protected:
  RecoveryKeyOwnerTest() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/yosk-owner-XXXXXX";
    root = mkdtemp(tmpl);
    platform::setPlatformMessenger(&messenger.appEnd(),
                                   [](const std::function<void()>& fn) { async::EventLoop::current().runEntry(fn); });
    host::registerRecoveryKeyChannel(messenger.hostEnd(), root / "keys");
  }
  ~RecoveryKeyOwnerTest() override {
    // Runs before the members are destroyed, so neither the channel nor the global messenger
    // pointer outlives the messenger they use. The folder is removed last, once the channel has
    // been released.
    host::releaseRecoveryKeyChannel();
    platform::setPlatformMessenger(nullptr, {});
    std::filesystem::remove_all(root);
  }

  std::size_t keyFiles() const {
    // The folder may not exist before the first key, and a directory_iterator on a missing path
    // would throw; a missing folder therefore counts as no keys.
    if (!std::filesystem::exists(root / "keys")) return 0;
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(root / "keys"), {}));
  }
  // A key made on the host side alone, without the owner's secret.
  void hostKeyOnly(const RecoveryOperationId& id) {
    // Calls the channel directly, past the owner, so the storage gets no secret.
    settle(loop, platform::invokeMethod(kRecoveryKeyChannelName, "create",
                                        EncodableMap{{EncodableValue("operationId"), EncodableValue(id.text())}}));
  }

  std::filesystem::path root;
  // Declared before the messenger, whose callback posts to it, and so destroyed after it.
  async::ManualEventLoop loop;
  channels::InProcessMessenger messenger{[this](channels::InProcessMessenger::Task t) { loop.post(std::move(t)); }};
  std::shared_ptr<testing::ScriptedSecureStorage> storage = std::make_shared<testing::ScriptedSecureStorage>();
  // Built without a channel, so its calls take the default path through the platform messenger to
  // the registered host.
  WindowsRecoveryKeyOwner owner{storage};
  RecoveryOperationId id = RecoveryOperationId::generate();
};

TEST_F(RecoveryKeyOwnerTest, CreateIsIdempotentAndReadGivesTheSameMaterial) {
  const auto first = settle(loop, owner.create(id));
  EXPECT_EQ(first.recoverySecret().size(), 32u);
  EXPECT_GE(first.publicKey().size(), 350u);
  EXPECT_LE(first.publicKey().size(), 1024u);
  // Reads the entry by its literal name and not through secretEntry, so a changed prefix, which
  // would orphan stored secrets, fails here.
  const auto stored = settle(loop, storage->read("yosk.playback_host.recovery.secret." + id.text(), {}));
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, utils::base64UrlEncode(first.recoverySecret()));

  // Both halves exist by now, so the second call only reads them; one key file shows that the host
  // made no second key.
  const auto second = settle(loop, owner.create(id));
  EXPECT_EQ(second.recoverySecret(), first.recoverySecret());
  EXPECT_EQ(second.publicKey(), first.publicKey());
  EXPECT_EQ(keyFiles(), 1u);
  const auto read = settle(loop, owner.read(id));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->recoverySecret(), first.recoverySecret());
  EXPECT_EQ(read->publicKey(), first.publicKey());

  // Wipes a copy, which shows that recoverySecret() is empty afterwards.
  auto wiped = first;
  wiped.wipe();
  EXPECT_TRUE(wiped.recoverySecret().empty());
}

TEST_F(RecoveryKeyOwnerTest, HalfMadeMaterialIsRefusedAndNeverCompletedWithANewSecret) {
  // With neither half present, read gives an empty result and no error.
  EXPECT_FALSE(settle(loop, owner.read(id)));

  // From here the host has a key and the storage no secret, the one half-made state that create
  // must not repair.
  hostKeyOnly(id);
  EXPECT_TRUE(failsWith<RecoveryKeyStateException>(settleError(loop, owner.create(id)), kStateText));
  EXPECT_FALSE(settle(loop, storage->read(WindowsRecoveryKeyOwner::secretEntry(id), {})))
      << "no secret is made for a key that exists";
  EXPECT_TRUE(failsWith<RecoveryKeyStateException>(settleError(loop, owner.read(id)), kStateText));

  // A secret left without its key (a crash between the two) is completed.
  const auto other = RecoveryOperationId::generate();
  settle(loop, storage->write(WindowsRecoveryKeyOwner::secretEntry(other), utils::base64UrlEncode(std::string(32, 's')), {}));
  EXPECT_TRUE(failsWith<RecoveryKeyStateException>(settleError(loop, owner.read(other)), kStateText));
  const auto completed = settle(loop, owner.create(other));
  // Getting the planted bytes back shows that create kept the stored secret and made only the key.
  EXPECT_EQ(completed.recoverySecret(), std::string(32, 's'));
}

// The first two cases decode but have the wrong length; the last two fail in the strict decoder.
// The last has 42 + 1 = 43 characters, the right length for 32 bytes, so only its alphabet is at
// fault.
TEST_F(RecoveryKeyOwnerTest, DamagedStoredSecretsAreStateErrors) {
  const struct {
    const char* what;
    std::string stored;
  } cases[] = {
      {"31 bytes", utils::base64UrlEncode(std::string(31, 'a'))},
      {"33 bytes", utils::base64UrlEncode(std::string(33, 'a'))},
      {"padded", utils::base64UrlEncode(std::string(32, 'a')) + "="},
      {"standard alphabet", std::string(42, '+') + "A"},
  };
  for (const auto& c : cases) {
    settle(loop, storage->write(WindowsRecoveryKeyOwner::secretEntry(id), c.stored, {}));
    // The secret is read before any host call, so create fails without making a key and the cases
    // do not affect each other.
    EXPECT_TRUE(failsWith<RecoveryKeyStateException>(settleError(loop, owner.create(id)), kStateText)) << c.what;
    EXPECT_TRUE(failsWith<RecoveryKeyStateException>(settleError(loop, owner.read(id)), kStateText)) << c.what;
  }
}

// The whole round trip: the receipt is sealed with the public key that create returned, opened by
// the host, and the token checked by the owner.
TEST_F(RecoveryKeyOwnerTest, ReceiptOpensToTheSealedDeviceToken) {
  const auto material = settle(loop, owner.create(id));
  const auto receipt = testing::sealReceipt(material.publicKey(), id.text(), testing::kToken);
  EXPECT_EQ(settle(loop, owner.decrypt(id, receipt)), testing::kToken);
}

TEST_F(RecoveryKeyOwnerTest, ReceiptsThatDoNotOpenAreRefusedWithTheFixedText) {
  const auto material = settle(loop, owner.create(id));
  const auto good = testing::sealReceipt(material.publicKey(), id.text(), testing::kToken);
  // Flips the lowest bit of the tag's first byte and encodes it again. The tag keeps its 16 bytes,
  // so the receipt is still well formed and only the authentication can fail.
  const auto damagedTag = [&] {
    const auto cut = good.rfind('.');
    std::string tag = utils::base64UrlDecode(good.substr(cut + 1));
    tag[0] = static_cast<char>(tag[0] ^ 0x01);
    return good.substr(0, cut + 1) + utils::base64UrlEncode(tag);
  }();
  // The cases stop at different stages. A foreign kid and a missing part concern the receipt's
  // form; another key and a damaged tag concern the opening; the remaining three are sealed
  // correctly and differ only in the plaintext. The prefix case skips the four characters "ydt_"
  // and keeps the rest of the token, and 1,025 bytes is one above the limit.
  const struct {
    const char* what;
    std::string receipt;
  } cases[] = {
      {"kid of another operation",
       testing::sealReceipt(material.publicKey(), RecoveryOperationId::generate().text(), testing::kToken)},
      {"sealed to another key", testing::sealReceipt(testing::strangerPublicKey(), id.text(), testing::kToken)},
      {"damaged tag", damagedTag},
      {"plaintext that is no device token", testing::sealReceipt(material.publicKey(), id.text(), "hello there")},
      {"token of another prefix",
       testing::sealReceipt(material.publicKey(), id.text(), std::string("yik_") + (testing::kToken + 4))},
      {"plaintext of 1,025 bytes", testing::sealReceipt(material.publicKey(), id.text(), std::string(1025, 'a'))},
      {"four parts", good.substr(0, good.rfind('.'))},
  };
  for (const auto& c : cases) {
    const auto error = settleError(loop, owner.decrypt(id, c.receipt));
    EXPECT_TRUE(failsWith<RecoveryReceiptException>(error, kReceiptText)) << c.what;
    // Checks the same error through the family type as well, as a caller catching only
    // RecoveryKeyException would see it.
    EXPECT_TRUE(failsWith<RecoveryKeyException>(error, kReceiptText)) << c.what;
  }
  EXPECT_EQ(settle(loop, owner.decrypt(id, good)), testing::kToken) << "the key is still usable";
}

TEST_F(RecoveryKeyOwnerTest, DeleteRemovesBothHalvesAndIsSafeToRepeat) {
  const auto material = settle(loop, owner.create(id));
  // Sealed while the key exists, so that the decryption after the deletion fails for the missing
  // key and not for a bad receipt.
  const auto receipt = testing::sealReceipt(material.publicKey(), id.text(), testing::kToken);
  settle(loop, owner.deleteMaterial(id));
  EXPECT_EQ(keyFiles(), 0u);
  EXPECT_FALSE(settle(loop, owner.read(id)));
  // Nothing is left to delete, and the call must still succeed; settle would not give a result
  // otherwise.
  settle(loop, owner.deleteMaterial(id));
  EXPECT_TRUE(failsWith<RecoveryKeyStateException>(settleError(loop, owner.decrypt(id, receipt)), kStateText))
      << "the receipt's key is gone";
}

// Each step breaks one side and expects the text for that kind of failure. The order matters:
// after the failed read and write no secret is stored, so the later owners start from empty
// storage.
TEST_F(RecoveryKeyOwnerTest, HostAndStorageFailuresKeepTheirFamilyTexts) {
  storage->failReadOf.insert(WindowsRecoveryKeyOwner::secretEntry(id));
  EXPECT_TRUE(failsWith<RecoveryKeyUnavailableException>(settleError(loop, owner.create(id)), kUnavailableText));
  storage->failReadOf.clear();
  storage->failWriteOf.insert(WindowsRecoveryKeyOwner::secretEntry(id));
  EXPECT_TRUE(failsWith<RecoveryKeyUnavailableException>(settleError(loop, owner.create(id)), kUnavailableText));
  EXPECT_EQ(keyFiles(), 0u) << "no key before the secret is stored";
  storage->failWriteOf.clear();

  // The refusal already reaches create at its readPublicKey call, before a secret is drawn, so the
  // storage remains empty for the next step.
  WindowsRecoveryKeyOwner refusing(storage, systemSecureRandom(), [](const std::string&, EncodableValue) {
    return async::Future<EncodableValue>::error(PlatformError("key-unavailable", "unavailable"));
  });
  EXPECT_TRUE(failsWith<RecoveryKeyUnavailableException>(settleError(loop, refusing.create(id)), kUnavailableText));
  // Answers successfully but with a string, which publicKeyOf reports as unavailable and not as
  // damaged state.
  WindowsRecoveryKeyOwner misshapen(storage, systemSecureRandom(), [](const std::string&, EncodableValue) {
    return async::Future<EncodableValue>::value(EncodableValue(std::string("not bytes")));
  });
  EXPECT_TRUE(failsWith<RecoveryKeyUnavailableException>(settleError(loop, misshapen.read(id)), kUnavailableText));

  // Without a handler the call fails with MissingHandlerError, the one case reported as
  // unsupported.
  host::releaseRecoveryKeyChannel();
  EXPECT_TRUE(failsWith<RecoveryKeyUnsupportedException>(settleError(loop, owner.create(RecoveryOperationId::generate())),
                                                         kUnsupportedText));
}

}  // namespace
}  // namespace yosk::playback_host
