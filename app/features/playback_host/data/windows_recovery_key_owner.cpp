/*
 * Creates, reads, uses and deletes one operation's recovery material, split between the secure
 * storage (secret) and the host program (key). The public methods at the end hand copies of the
 * storage, channel and random source to the coroutines above, which keep no reference to the
 * owner. Host calls go through callHost, and secrets through readSecret and writeSecret, where raw
 * failures become errors of the recovery-key family. Creation stores the secret before the key and
 * deletion removes the key before the secret, so an interruption between the steps leaves a lone
 * secret, which create can complete, and not a lone key, which it refuses.
 */
#include "features/playback_host/data/windows_recovery_key_owner.h"

#include <cstdint>
#include <exception>
#include <span>

#include "core/platform/platform_channels.h"
#include "core/utils/encoding.h"
#include "core/utils/errors.h"
#include "core/utils/utf16.h"
#include "features/playback_host/data/recovery_receipt.h"
#include "features/playback_host/data/secure_store_support_detail.h"

namespace yosk::playback_host {
namespace {

using channels::ByteList;
using channels::EncodableMap;
using channels::EncodableValue;
using Storage = std::shared_ptr<storage::SecureStoragePlatform>;
using Channel = WindowsRecoveryKeyOwner::ChannelCall;

// 32 bytes take 43 characters as unpadded base64url, the form kept in storage.
constexpr std::size_t kSecretBytes = 32;
constexpr std::size_t kMinPublicKey = 350;
constexpr std::size_t kMaxPublicKey = 1024;
constexpr std::size_t kMaxPlaintext = 1024;

// The host's answer that no key exists for the operation; never leaves this file.
struct NativeRecoveryKeyNotFound : std::exception {};

ByteList bytesOf(const std::string& s) { return ByteList(s.begin(), s.end()); }

// The bytes are zeroed before clear(), since clear() alone resets the size and leaves the contents
// in the buffer.
void wipeBytes(ByteList& bytes) {
  storage::wipeMemory(bytes.data(), bytes.size());
  bytes.clear();
}

// The argument shared by the host calls made here; decryptReceipt adds the receipt's parts to the
// same map.
EncodableMap operationArgument(const RecoveryOperationId& id) {
  return EncodableMap{{EncodableValue("operationId"), EncodableValue(id.text())}};
}

// Works in two stages: the first catch only keeps the failure, whether the channel threw at once
// or its future failed, and the second try sorts it by type. An error thrown from one handler is
// not caught by the catch (...) beside it, so the mapped errors leave unchanged.
async::Future<EncodableValue> callHost(Channel channel, std::string method, EncodableValue arguments) {
  std::exception_ptr failure;
  try {
    auto calling = channel(method, std::move(arguments));
    co_return co_await calling;
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    std::rethrow_exception(failure);
  } catch (const platform::MissingHandlerError&) {
    throw RecoveryKeyUnsupportedException();
  } catch (const PlatformError& e) {
    // Stays internal so that callers can choose the meaning: readPublicKey makes it an empty
    // result, decryptReceipt a state error.
    if (e.code() == "key-not-found") throw NativeRecoveryKeyNotFound();
    if (e.code() == "invalid-receipt") throw RecoveryReceiptException();
    throw RecoveryKeyUnavailableException();
  } catch (...) {
    throw RecoveryKeyUnavailableException();
  }
}

// The 32 bytes, or nothing when the name holds no value.
async::Future<std::optional<SecretString>> readSecret(Storage storage, std::string name) {
  std::optional<std::string> stored;
  // A storage that fails is "unavailable"; a storage that answers with something unusable is a
  // state error, thrown further down.
  try {
    auto reading = storage->read(name, detail::noOptions());
    stored = co_await reading;
  } catch (...) {
    throw RecoveryKeyUnavailableException();
  }
  if (!stored) co_return std::nullopt;
  // Declared after the string it guards, so it is destroyed first and also runs when decoding
  // throws.
  WipeOnExit wipeStored(*stored);
  std::string bytes;
  try {
    bytes = decodeBase64UrlStrict(*stored);
  } catch (const FormatError&) {
    throw RecoveryKeyStateException();
  }
  // Moved into the SecretString before the length check, so that bytes of a wrong length are held
  // by it too when the check throws.
  SecretString secret(std::move(bytes));
  if (secret.size() != kSecretBytes) throw RecoveryKeyStateException();
  co_return secret;
}

async::Future<void> writeSecret(Storage storage, std::string name, SecretString secret) {
  // Checked before encoding, so an entry that readSecret would refuse for its length is not
  // written.
  if (secret.size() != kSecretBytes) throw RecoveryKeyStateException();
  std::string text = utils::base64UrlEncode(secret.view());
  WipeOnExit wipeText(text);
  try {
    auto writing = storage->write(name, text, detail::noOptions());
    co_await writing;
  } catch (...) {
    throw RecoveryKeyUnavailableException();
  }
}

// A reply of another type counts as unavailable, while a byte list of the wrong length counts as
// damaged state. Both bounds are inclusive: 350 and 1,024 bytes pass, 349 and 1,025 do not.
std::string publicKeyOf(const EncodableValue& reply) {
  const auto* bytes = reply.getIf<ByteList>();
  if (!bytes) throw RecoveryKeyUnavailableException();
  if (bytes->size() < kMinPublicKey || bytes->size() > kMaxPublicKey) throw RecoveryKeyStateException();
  return std::string(bytes->begin(), bytes->end());
}

async::Future<std::optional<std::string>> readPublicKey(Channel channel, RecoveryOperationId id) {
  EncodableValue reply;
  try {
    auto calling = callHost(channel, "readPublicKey", operationArgument(id));
    reply = co_await calling;
  } catch (const NativeRecoveryKeyNotFound&) {
    co_return std::nullopt;
  }
  co_return publicKeyOf(reply);
}

// Each half is looked up first and made only if missing, so repeating the call gives the same
// material and a create stopped after the secret was stored can be resumed.
async::Future<RecoveryKeyMaterial> createMaterial(Storage storage, Channel channel, SecureRandomSource random,
                                                  RecoveryOperationId id) {
  const std::string name = WindowsRecoveryKeyOwner::secretEntry(id);
  auto readingSecret = readSecret(storage, name);
  std::optional<SecretString> secret = co_await readingSecret;
  auto readingKey = readPublicKey(channel, id);
  std::optional<std::string> publicKey = co_await readingKey;
  // Decided before anything is drawn or written, so a refused call leaves the storage as it was.
  if (publicKey && !secret) throw RecoveryKeyStateException();
  if (!secret) {
    std::string drawn(kSecretBytes, '\0');
    random(std::span(reinterpret_cast<std::uint8_t*>(drawn.data()), drawn.size()));
    // The moved-into secret wipes the drawn bytes, also when the write fails.
    auto writing = writeSecret(storage, name, SecretString(std::move(drawn)));
    co_await writing;
    // The secret handed out is the one read back, not the one drawn, so it matches what later
    // reads find. An entry that vanished or landed damaged fails here, before the host is asked
    // for a key.
    auto rereading = readSecret(storage, name);
    secret = co_await rereading;
    if (!secret) throw RecoveryKeyStateException();
  }
  if (!publicKey) {
    auto creating = callHost(channel, "create", operationArgument(id));
    const EncodableValue reply = co_await creating;
    publicKey = publicKeyOf(reply);
  }
  co_return RecoveryKeyMaterial(id, secret->value(), std::move(*publicKey));
}

async::Future<std::optional<RecoveryKeyMaterial>> readMaterial(Storage storage, Channel channel,
                                                               RecoveryOperationId id) {
  // Unlike createMaterial this changes nothing. The storage is asked first, so a damaged secret is
  // reported without a host call.
  auto readingSecret = readSecret(storage, WindowsRecoveryKeyOwner::secretEntry(id));
  std::optional<SecretString> secret = co_await readingSecret;
  auto readingKey = readPublicKey(channel, id);
  std::optional<std::string> publicKey = co_await readingKey;
  if (!secret && !publicKey) co_return std::nullopt;
  if (!secret || !publicKey) throw RecoveryKeyStateException();
  co_return RecoveryKeyMaterial(id, secret->value(), std::move(*publicKey));
}

async::Future<std::string> decryptReceipt(Channel channel, RecoveryOperationId id, std::string receipt) {
  // Parsing comes first and is given the operation id, so a receipt it rejects never reaches the
  // host.
  const auto jwe = CompactRecoveryJwe::parse(receipt, id);
  EncodableMap arguments = operationArgument(id);
  arguments.emplace_back(EncodableValue("authenticatedData"), EncodableValue(bytesOf(jwe.authenticatedData())));
  arguments.emplace_back(EncodableValue("encryptedKey"), EncodableValue(bytesOf(jwe.encryptedKey())));
  arguments.emplace_back(EncodableValue("iv"), EncodableValue(bytesOf(jwe.iv())));
  arguments.emplace_back(EncodableValue("ciphertext"), EncodableValue(bytesOf(jwe.ciphertext())));
  arguments.emplace_back(EncodableValue("tag"), EncodableValue(bytesOf(jwe.tag())));
  EncodableValue reply;
  try {
    auto calling = callHost(channel, "decrypt", EncodableValue(std::move(arguments)));
    reply = co_await calling;
  } catch (const NativeRecoveryKeyNotFound&) {
    // The receipt's key is gone.
    throw RecoveryKeyStateException();
  }
  // Points into the reply itself, so wiping through it clears the reply's own buffer.
  auto* plaintext = reply.getIf<ByteList>();
  // Accepts 1 to 1,024 bytes. An oversized plaintext is wiped before the error, which is the same
  // one as for a receipt that does not open.
  if (!plaintext || plaintext->empty() || plaintext->size() > kMaxPlaintext) {
    if (plaintext) wipeBytes(*plaintext);
    throw RecoveryReceiptException();
  }
  std::string token(plaintext->begin(), plaintext->end());
  // Wiped before the token is judged, so the reply's copy is gone whether the token is accepted or
  // refused.
  wipeBytes(*plaintext);
  if (!utils::isValidUtf8(token) || !isServerMintedDeviceToken(token)) {
    wipeString(token);
    throw RecoveryReceiptException();
  }
  co_return token;
}

// The key goes first. If the host call fails, the secret is untouched; if the storage call fails,
// the remaining secret can be deleted by another call or completed by create.
async::Future<void> deleteBoth(Storage storage, Channel channel, RecoveryOperationId id) {
  auto deletingKey = callHost(channel, "delete", operationArgument(id));
  co_await deletingKey;
  try {
    auto deleting = storage->deleteKey(WindowsRecoveryKeyOwner::secretEntry(id), detail::noOptions());
    co_await deleting;
  } catch (...) {
    throw RecoveryKeyUnavailableException();
  }
}

}  // namespace

WindowsRecoveryKeyOwner::WindowsRecoveryKeyOwner(std::shared_ptr<storage::SecureStoragePlatform> storage,
                                                 SecureRandomSource random, ChannelCall channel)
    : storage_(std::move(storage)), random_(std::move(random)), channel_(std::move(channel)) {
  // An empty function, the default argument, selects the host program's channel; a caller can pass
  // its own to stand in for the host.
  if (!channel_) {
    channel_ = [](const std::string& method, EncodableValue arguments) {
      return platform::invokeMethod(kRecoveryKeyChannelName, method, std::move(arguments));
    };
  }
}

async::Future<RecoveryKeyMaterial> WindowsRecoveryKeyOwner::create(RecoveryOperationId operationId) {
  return createMaterial(storage_, channel_, random_, std::move(operationId));
}

async::Future<std::optional<RecoveryKeyMaterial>> WindowsRecoveryKeyOwner::read(RecoveryOperationId operationId) {
  return readMaterial(storage_, channel_, std::move(operationId));
}

async::Future<std::string> WindowsRecoveryKeyOwner::decrypt(RecoveryOperationId operationId, std::string receipt) {
  return decryptReceipt(channel_, std::move(operationId), std::move(receipt));
}

async::Future<void> WindowsRecoveryKeyOwner::deleteMaterial(RecoveryOperationId operationId) {
  return deleteBoth(storage_, channel_, std::move(operationId));
}

}  // namespace yosk::playback_host
