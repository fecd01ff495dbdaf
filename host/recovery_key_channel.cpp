/*
 * Keeps one RSA key pair per operation id on disk and uses it to open an encrypted receipt.
 * HandleMethodCall checks the method and the id, then passes the call to one handler. Creating
 * returns the public key as DER, and reading returns it again later. Decrypting unwraps an AES key
 * with the private key, decrypts the receipt with it and answers only if the result looks like a
 * device token. Deleting removes the file. Keys are loaded from disk for each call, so the files
 * are the only lasting state.
 */
#include "host/recovery_key_channel.h"

#include "core/platform/paths/app_folders.h"
#include "core/utils/credential_prefixes.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace yosk::host {

using channels::ByteList;
using channels::EncodableValue;
using channels::MethodResult;

namespace {

// Sizes elsewhere follow from this: 3072 / 8 = 384 bytes for the modulus and for the encrypted
// content key that HandleDecrypt accepts.
constexpr int kKeyBits = 3072;
constexpr std::size_t kMaxPemBytes = 16384;

const std::uint8_t kRsaAlgorithmIdentifier[] = {0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86,
                                                0xF7, 0x0D, 0x01, 0x01, 0x01, 0x05, 0x00};

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Wipes a buffer of secret bytes when it goes out of scope.
struct Wiped {
  // Holds a reference, so declare the Wiped after its buffer: it is then destroyed first, while
  // the bytes still exist.
  ByteList& bytes;
  ~Wiped() {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  }
};

void replyInvalidRequest(MethodResult& result) { result.error("invalid-request", "Invalid recovery key request."); }
void replyKeyUnavailable(MethodResult& result) {
  result.error("key-unavailable", "Recovery key material is unavailable.");
}
void replyKeyNotFound(MethodResult& result) { result.error("key-not-found", "Recovery key material was not found."); }
void replyInvalidReceipt(MethodResult& result) {
  result.error("invalid-receipt", "Recovery receipt could not be decrypted.");
}

// Leaves out untouched unless the argument is text that passes isRecoveryOperationId, on which
// keyPath relies.
bool readOperationId(const EncodableValue& arguments, std::string& out) {
  const EncodableValue* id = arguments.find("operationId");
  const auto* text = id ? id->getIf<std::string>() : nullptr;
  if (!text || !isRecoveryOperationId(*text)) return false;
  out = *text;
  return true;
}

const ByteList* findBytesArgument(const EncodableValue& arguments, const char* key) {
  const EncodableValue* v = arguments.find(key);
  return v ? v->getIf<ByteList>() : nullptr;
}

// The key folder must be ours and private; it is made on first use.
bool ensureKeyFolder(const std::filesystem::path& folder, bool create) {
  struct stat st;
  // lstat does not follow links, so a symbolic link in place of the folder fails the directory
  // test below.
  if (::lstat(folder.c_str(), &st) != 0) {
    if (errno != ENOENT || !create) return false;
    // The error is not looked at here, because mkdir fails in turn when the parent is missing.
    std::error_code ec;
    std::filesystem::create_directories(folder.parent_path(), ec);
    // EEXIST means that another process made the folder in between; the second lstat lets the
    // checks below judge it like any other.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (::lstat(folder.c_str(), &st) != 0) return false;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  // A folder of ours with other permissions, such as 0755, is set to 0700 and not refused.
  if ((st.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) return false;
  return true;
}

// notFound is kept apart from failed because only a missing key may be created; one that cannot be
// used must not be replaced.
enum class Load { ok, notFound, failed };

Load loadKey(const std::filesystem::path& path, Pkey& out) {
  // With O_NOFOLLOW a symbolic link makes the open fail, which counts as failed and not as
  // notFound.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? Load::notFound : Load::failed;
  struct stat st;
  ByteList pem;
  Wiped wipe{pem};
  // These checks use the open descriptor and not the path, so they describe the very file that is
  // read. Any group or other permission bit refuses it, as does an empty file.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0 &&
            st.st_size > 0 && static_cast<std::size_t>(st.st_size) <= kMaxPemBytes;
  if (ok) {
    // Sized once and before reading: a buffer that grew would leave copies of key bytes in memory
    // that wipe does not reach.
    pem.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    // A read may return less than asked for; an early end or an error leaves got short, and the
    // load fails.
    while (got < pem.size()) {
      ssize_t n = ::read(fd, pem.data() + got, pem.size() - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    ok = got == pem.size();
  }
  ::close(fd);
  if (!ok) return Load::failed;
  // The BIO reads straight from pem without copying, so pem has to stay in place until BIO_free.
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!bio) return Load::failed;
  out.reset(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  return out ? Load::ok : Load::failed;
}

bool validateRecoveryKey(EVP_PKEY* key) {
  return key && EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA && EVP_PKEY_get_bits(key) == kKeyBits;
}

// A new name lasts through a power loss only once the directory itself has been synced, not just
// the file.
bool syncFolder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// Writes the new key to a private temporary file and links it into place, so
// that the key file appears whole and only once (a racing creator loses).
enum class Store { stored, exists, failed };

Store storeNewKey(const std::filesystem::path& path, EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_secmem());
  if (!bio) return Store::failed;
  if (PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    BIO_free(bio);
    return Store::failed;
  }
  char* data = nullptr;
  // data points into the BIO's own buffer, so the BIO must live until the last write.
  long size = BIO_get_mem_data(bio, &data);
  std::uint8_t nonce[8];
  if (RAND_bytes(nonce, sizeof nonce) != 1) {
    BIO_free(bio);
    return Store::failed;
  }
  std::string tmpName = ".tmp-";
  // Each byte gives two hex digits, 0x3F becoming "3f", so the name is ".tmp-" and 16 digits.
  for (auto b : nonce) {
    static const char* hex = "0123456789abcdef";
    tmpName += hex[b >> 4];
    tmpName += hex[b & 15];
  }
  // In the key's own folder, because a hard link cannot cross file systems.
  std::filesystem::path tmp = path.parent_path() / tmpName;
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    BIO_free(bio);
    return Store::failed;
  }
  bool ok = true;
  long written = 0;
  while (ok && written < size) {
    ssize_t n = ::write(fd, data + written, static_cast<std::size_t>(size - written));
    ok = n > 0;
    if (ok) written += n;
  }
  // The contents reach the disk before the final name exists, so a crash cannot leave that name on
  // a partial key.
  ok = ok && ::fsync(fd) == 0;
  ::close(fd);
  BIO_free(bio);  // secure memory: wiped on free
  Store outcome = Store::failed;
  if (ok) {
    // Unlike rename, link refuses to replace an existing file, which is how the loser of a race
    // learns that it lost.
    if (::link(tmp.c_str(), path.c_str()) == 0) {
      outcome = syncFolder(path.parent_path()) ? Store::stored : Store::failed;
    } else if (errno == EEXIST) {
      outcome = Store::exists;
    }
  }
  ::unlink(tmp.c_str());
  return outcome;
}

// Calling this again for the same id gives the same key, so a repeated create is harmless. A key
// pair is generated only when no file exists.
bool openOrCreateRecoveryKey(const std::filesystem::path& folder, const std::filesystem::path& path, Pkey& key) {
  if (!ensureKeyFolder(folder, true)) return false;
  Load load = loadKey(path, key);
  if (load == Load::ok) return validateRecoveryKey(key.get());
  if (load == Load::failed) return false;
  Pkey fresh(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(kKeyBits)));
  if (!fresh) return false;
  switch (storeNewKey(path, fresh.get())) {
    case Store::stored:
      key = std::move(fresh);
      return validateRecoveryKey(key.get());
    case Store::exists:
      // The other creator's key is on disk, so it is loaded and the fresh one dropped; returning
      // the fresh one would hand out a public key with no stored private half.
      return loadKey(path, key) == Load::ok && validateRecoveryKey(key.get());
    case Store::failed:
      return false;
  }
  return false;
}

// The value as big-endian bytes without leading zeros, or empty when the key lacks the parameter.
ByteList bignumBytes(EVP_PKEY* key, const char* name) {
  BIGNUM* bn = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &bn) != 1) return {};
  ByteList out(static_cast<std::size_t>(BN_num_bytes(bn)));
  BN_bn2bin(bn, out.data());
  BN_free(bn);
  return out;
}

// Builds the SubjectPublicKeyInfo from the inside out. With exponent 65537 the integers take 389
// and 5 bytes, their sequence 398, the bit string 403; with the 15 algorithm bytes and the outer
// header that makes 422.
bool exportPublicKeyDer(EVP_PKEY* key, ByteList& out) {
  ByteList modulus = bignumBytes(key, OSSL_PKEY_PARAM_RSA_N);
  ByteList exponent = bignumBytes(key, OSSL_PKEY_PARAM_RSA_E);
  if (modulus.size() != kKeyBits / 8 || exponent.empty() || exponent.size() > 4) return false;
  ByteList rsaPublicKey;
  {
    ByteList integers;
    appendDerInteger(integers, modulus.data(), modulus.size());
    appendDerInteger(integers, exponent.data(), exponent.size());
    appendDerTlv(rsaPublicKey, 0x30, integers);
  }
  ByteList bitString(rsaPublicKey.size() + 1, 0);  // no unused bits
  std::copy(rsaPublicKey.begin(), rsaPublicKey.end(), bitString.begin() + 1);
  ByteList spki(std::begin(kRsaAlgorithmIdentifier), std::end(kRsaAlgorithmIdentifier));
  appendDerTlv(spki, 0x03, bitString);
  out.clear();
  appendDerTlv(out, 0x30, spki);
  return out.size() >= 350 && out.size() <= 1024;
}

// contentKey is filled only on success, and wiping it is the caller's task; the scratch buffer is
// wiped here.
bool unwrapContentKey(EVP_PKEY* key, const ByteList& encryptedKey, ByteList& contentKey) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
  if (!ctx) return false;
  // outLength goes in as the capacity and comes out as the real length. OAEP with SHA-256 fits at
  // most 384 - 66 = 318 bytes, so this is ample.
  ByteList out(encryptedKey.size());
  Wiped wipe{out};
  size_t outLength = out.size();
  // The padding has to be set before the OAEP digests. Both digests must match the sender's
  // choice, or decryption fails.
  bool ok = EVP_PKEY_decrypt_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) == 1 &&
            EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha256()) == 1 &&
            EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha256()) == 1 &&
            EVP_PKEY_decrypt(ctx, out.data(), &outLength, encryptedKey.data(), encryptedKey.size()) == 1 &&
            outLength == 32;
  EVP_PKEY_CTX_free(ctx);
  if (ok) contentKey.assign(out.begin(), out.begin() + 32);
  return ok;
}

// The key must be 32 bytes; the caller ensures this, as there is no check here.
bool aesGcmDecrypt(const ByteList& key, const ByteList& authenticatedData, const ByteList& iv,
                   const ByteList& ciphertext, const ByteList& tag, ByteList& plaintext) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (!ctx) return false;
  plaintext.assign(ciphertext.size(), 0);
  int length = 0;
  int finalLength = 0;
  // The control call takes a non-const pointer, so it gets a copy.
  ByteList tagCopy = tag;
  // The order matters: cipher, IV length, then key and IV; associated data (null output) before
  // ciphertext; the tag before the final step, which succeeds only if the tag matches. The second
  // update overwrites length, so the associated data does not count in the total.
  bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr) == 1 &&
            EVP_DecryptInit_ex(ctx, nullptr, nullptr, key.data(), iv.data()) == 1 &&
            EVP_DecryptUpdate(ctx, nullptr, &length, authenticatedData.data(),
                              static_cast<int>(authenticatedData.size())) == 1 &&
            EVP_DecryptUpdate(ctx, plaintext.data(), &length, ciphertext.data(),
                              static_cast<int>(ciphertext.size())) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(tagCopy.size()), tagCopy.data()) == 1 &&
            EVP_DecryptFinal_ex(ctx, plaintext.data() + length, &finalLength) == 1 &&
            static_cast<std::size_t>(length + finalLength) == ciphertext.size();
  EVP_CIPHER_CTX_free(ctx);  // wipes the key schedule
  // Decrypted bytes are written before the tag has been verified, so on failure they must not
  // reach the caller.
  if (!ok) {
    OPENSSL_cleanse(plaintext.data(), plaintext.size());
    plaintext.clear();
  }
  return ok;
}

std::unique_ptr<channels::MethodChannel> gChannel;
std::unique_ptr<RecoveryKeyChannel> gHandler;

}  // namespace

// Accepts a version 4 UUID in lower case, such as 123e4567-e89b-42d3-a456-426614174000. Upper case
// is refused, so one id has one spelling and one key file.
bool isRecoveryOperationId(const std::string& text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  // Position 14 holds the version digit, and position 19 the variant, whose top two bits are 10:
  // 8, 9, a or b.
  return text[14] == '4' && (text[19] == '8' || text[19] == '9' || text[19] == 'a' || text[19] == 'b');
}

// Stored files are found by this name, so changing the prefix would orphan existing keys.
std::string recoveryKeyName(const std::string& operationId) { return "yosk_zuv_recovery_v1_" + operationId; }

// Exactly 47 bytes: the prefix, then letters, digits, '-' and '_'. The length is tested first, so
// the prefix comparison stays inside the buffer.
bool hasDeviceTokenForm(const ByteList& plaintext) {
  if (plaintext.size() != 47) return false;
  if (!std::equal(kDeviceTokenPrefix.begin(), kDeviceTokenPrefix.end(), plaintext.begin())) return false;
  for (std::size_t i = kDeviceTokenPrefix.size(); i < plaintext.size(); ++i) {
    std::uint8_t c = plaintext[i];
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Lengths below 128 take one byte; longer ones get a count byte first, so 200 is 81 C8 and 394 is
// 82 01 8A. Content must stay below 65536 bytes, the most that two length bytes can express.
void appendDerTlv(ByteList& out, std::uint8_t tag, const ByteList& content) {
  out.push_back(tag);
  std::size_t n = content.size();
  if (n < 128) {
    out.push_back(static_cast<std::uint8_t>(n));
  } else if (n < 256) {
    out.push_back(0x81);
    out.push_back(static_cast<std::uint8_t>(n));
  } else {
    out.push_back(0x82);
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.push_back(static_cast<std::uint8_t>(n));
  }
  out.insert(out.end(), content.begin(), content.end());
}

// DER wants the shortest form, so leading zeros are dropped, but the last byte stays even when it
// is zero.
void appendDerInteger(ByteList& out, const std::uint8_t* bigEndian, std::size_t length) {
  std::size_t start = 0;
  while (start + 1 < length && bigEndian[start] == 0) ++start;
  if (length == 0) return appendDerTlv(out, 0x02, ByteList{0});
  // DER integers are signed, so a set top bit needs a zero byte before it: 00 00 8F is written as
  // 02 02 00 8F, while 01 00 01 needs no padding.
  std::size_t pad = (bigEndian[start] & 0x80) ? 1 : 0;
  ByteList content(length - start + pad, 0);
  std::copy(bigEndian + start, bigEndian + length, content.begin() + static_cast<std::ptrdiff_t>(pad));
  appendDerTlv(out, 0x02, content);
}

RecoveryKeyChannel::RecoveryKeyChannel(std::filesystem::path keyFolder) : keyFolder_(std::move(keyFolder)) {}

std::filesystem::path RecoveryKeyChannel::defaultKeyFolder() { return platform::userKeyDirectory(); }

namespace {

// Loads an operation's existing key and checks it; otherwise answers the
// call with the matching error and returns false.
bool loadValidKey(const std::filesystem::path& path, Pkey& key, MethodResult& result) {
  switch (loadKey(path, key)) {
    case Load::notFound:
      replyKeyNotFound(result);
      return false;
    case Load::failed:
      replyKeyUnavailable(result);
      return false;
    case Load::ok:
      break;
  }
  if (!validateRecoveryKey(key.get())) {
    replyKeyUnavailable(result);
    return false;
  }
  return true;
}

}  // namespace

std::filesystem::path RecoveryKeyChannel::keyPath(const std::string& operationId) const {
  // The id has passed isRecoveryOperationId: it cannot leave the folder.
  return keyFolder_ / (recoveryKeyName(operationId) + ".pem");
}

void RecoveryKeyChannel::HandleMethodCall(const channels::MethodCall& call, MethodResult result) {
  const std::string& m = call.method;
  // Tested before the arguments, so an unknown method answers notImplemented even when its id is
  // malformed.
  if (m != "create" && m != "readPublicKey" && m != "decrypt" && m != "delete") return result.notImplemented();
  std::string operationId;
  if (!readOperationId(call.arguments, operationId)) return replyInvalidRequest(result);
  if (m == "create") return HandleCreate(operationId, std::move(result));
  if (m == "readPublicKey") return HandleReadPublicKey(operationId, std::move(result));
  if (m == "decrypt") return HandleDecrypt(operationId, call.arguments, std::move(result));
  // The name can only be "delete" here, as the first check refused the rest.
  HandleDelete(operationId, std::move(result));
}

void RecoveryKeyChannel::HandleCreate(const std::string& operationId, MethodResult result) {
  Pkey key;
  if (!openOrCreateRecoveryKey(keyFolder_, keyPath(operationId), key)) return replyKeyUnavailable(result);
  ByteList der;
  if (!exportPublicKeyDer(key.get(), der)) return replyKeyUnavailable(result);
  result.success(der);
}

// Does not create a key: a missing one answers key-not-found, so the caller can tell a lost key
// from a new one.
void RecoveryKeyChannel::HandleReadPublicKey(const std::string& operationId, MethodResult result) {
  Pkey key;
  if (!loadValidKey(keyPath(operationId), key, result)) return;
  ByteList der;
  if (!exportPublicKeyDer(key.get(), der)) return replyKeyUnavailable(result);
  result.success(der);
}

void RecoveryKeyChannel::HandleDecrypt(const std::string& operationId, const EncodableValue& arguments,
                                       MethodResult result) {
  const ByteList* aad = findBytesArgument(arguments, "authenticatedData");
  const ByteList* encryptedKey = findBytesArgument(arguments, "encryptedKey");
  const ByteList* iv = findBytesArgument(arguments, "iv");
  const ByteList* ciphertext = findBytesArgument(arguments, "ciphertext");
  const ByteList* tag = findBytesArgument(arguments, "tag");
  // Checked before the key is loaded, so a malformed request gets invalid-request whether or not
  // the key exists. The sizes are 384 for an RSA-3072 block, 12 for the IV and 16 for the full GCM
  // tag.
  if (!aad || aad->empty() || aad->size() > 1024 || !encryptedKey || encryptedKey->size() != 384 || !iv ||
      iv->size() != 12 || !ciphertext || ciphertext->empty() || ciphertext->size() > 8192 || !tag ||
      tag->size() != 16) {
    return replyInvalidRequest(result);
  }
  Pkey key;
  if (!loadValidKey(keyPath(operationId), key, result)) return;

  ByteList contentKey;
  ByteList plaintext;
  bool accepted;
  {
    // The inner scope ends the content key's life before any reply is sent.
    Wiped wipeKey{contentKey};
    accepted = unwrapContentKey(key.get(), *encryptedKey, contentKey) &&
               aesGcmDecrypt(contentKey, *aad, *iv, *ciphertext, *tag, plaintext) && hasDeviceTokenForm(plaintext);
  }
  // A failed unwrap, a wrong tag and a result that is no token give the same answer. Plaintext is
  // non-empty here only in the last case, since aesGcmDecrypt clears its own failures.
  if (!accepted) {
    if (!plaintext.empty()) OPENSSL_cleanse(plaintext.data(), plaintext.size());
    return replyInvalidReceipt(result);
  }
  result.success(plaintext);
  // Only after the reply has been given, or it would carry zeros.
  OPENSSL_cleanse(plaintext.data(), plaintext.size());
}

void RecoveryKeyChannel::HandleDelete(const std::string& operationId, MethodResult result) {
  // A key that is already gone counts as deleted, so the call can be repeated.
  if (::unlink(keyPath(operationId).c_str()) != 0 && errno != ENOENT) return replyKeyUnavailable(result);
  result.success();
}

void registerRecoveryKeyChannel(channels::BinaryMessenger& messenger, std::filesystem::path keyFolder) {
  // The channel goes first because its callback uses gHandler; registering again replaces both.
  gChannel.reset();
  gHandler = std::make_unique<RecoveryKeyChannel>(std::move(keyFolder));
  gChannel = std::make_unique<channels::MethodChannel>(messenger, kRecoveryKeyChannel);
  // Captures nothing and looks up gHandler at each call, so no pointer to an old handler is kept.
  gChannel->setMethodCallHandler([](const channels::MethodCall& call, MethodResult result) {
    if (gHandler) gHandler->HandleMethodCall(call, std::move(result));
  });
}

void releaseRecoveryKeyChannel() {
  // Channel before handler, as in registering, so that no call arrives while the handler is being
  // destroyed.
  gChannel.reset();
  gHandler.reset();
}

}  // namespace yosk::host
