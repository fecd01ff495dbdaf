/*
 * Exercises the recovery key channel from outside, through method calls and the files it leaves on
 * disk. Fixture tests work in their own temporary root and seal receipts with OpenSSL directly, so
 * the channel's decryption is checked against a separate encryption path. Together they pin which
 * error code belongs to which stage: request shape first, then the key lookup and the key's
 * quality, then the receipt itself. The last test needs no channel and checks the DER helpers byte
 * by byte.
 */
#include "host/recovery_key_channel.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <sys/stat.h>

#include <fstream>

namespace yosk::host {
namespace {

using channels::ByteList;
using channels::EncodableMap;
using channels::EncodableValue;
using channels::MethodReply;

constexpr const char* kId = "3f2b8c1e-9a4d-4e6f-8b2a-1c3d5e7f9a0b";
constexpr const char* kOtherId = "00000000-0000-4000-a000-000000000000";
const std::string kToken = "ydt_" + std::string("AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_abcde").substr(0, 43);

ByteList bytes(const std::string& s) { return ByteList(s.begin(), s.end()); }

struct Receipt {
  ByteList authenticatedData, encryptedKey, iv, ciphertext, tag;
  EncodableValue arguments(const std::string& id) const {
    return EncodableMap{{"operationId", id},       {"authenticatedData", authenticatedData},
                        {"encryptedKey", encryptedKey}, {"iv", iv},
                        {"ciphertext", ciphertext}, {"tag", tag}};
  }
};

// Seals a plaintext to a public key as the service does.
Receipt seal(const ByteList& publicKeyDer, const ByteList& plaintext, const ByteList& aad) {
  Receipt r;
  r.authenticatedData = aad;
  const unsigned char* p = publicKeyDer.data();
  EVP_PKEY* pub = d2i_PUBKEY(nullptr, &p, static_cast<long>(publicKeyDer.size()));
  EXPECT_NE(pub, nullptr);
  ByteList key(32);
  r.iv.resize(12);
  RAND_bytes(key.data(), 32);
  RAND_bytes(r.iv.data(), 12);

  EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new_from_pkey(nullptr, pub, nullptr);
  EVP_PKEY_encrypt_init(pctx);
  EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_OAEP_PADDING);
  // Both the OAEP hash and the MGF1 hash are set to SHA-256; OpenSSL's OAEP default is SHA-1, and
  // a mismatch with the channel on either makes unwrapping fail.
  EVP_PKEY_CTX_set_rsa_oaep_md(pctx, EVP_sha256());
  EVP_PKEY_CTX_set_rsa_mgf1_md(pctx, EVP_sha256());
  size_t outLength = 0;
  // With a null output this call only reports the space needed, 384 bytes for a 3072-bit key; the
  // second call does the encryption.
  EVP_PKEY_encrypt(pctx, nullptr, &outLength, key.data(), key.size());
  r.encryptedKey.resize(outLength);
  EXPECT_EQ(EVP_PKEY_encrypt(pctx, r.encryptedKey.data(), &outLength, key.data(), key.size()), 1);
  EVP_PKEY_CTX_free(pctx);
  EVP_PKEY_free(pub);

  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n = 0;
  // GCM does not pad, so the ciphertext is as long as the plaintext: 47 bytes for kToken (4 prefix
  // characters plus 43).
  r.ciphertext.resize(plaintext.size());
  r.tag.resize(16);
  EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), r.iv.data());
  // Null output marks these bytes as authenticated only. They must go in before the plaintext, and
  // the tag can be read only after EVP_EncryptFinal_ex has run.
  EVP_EncryptUpdate(ctx, nullptr, &n, aad.data(), static_cast<int>(aad.size()));
  EVP_EncryptUpdate(ctx, r.ciphertext.data(), &n, plaintext.data(), static_cast<int>(plaintext.size()));
  EVP_EncryptFinal_ex(ctx, nullptr, &n);
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, r.tag.data());
  EVP_CIPHER_CTX_free(ctx);
  return r;
}

class RecoveryKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so it needs a writable array. folder_ is only
    // named here, not made, which lets a test check that refused calls leave no folder behind.
    char tmpl[] = "/tmp/yosk-keys-XXXXXX";
    root_ = mkdtemp(tmpl);
    folder_ = root_ / "yosk-zuv-keys";
    channel_.emplace(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  MethodReply call(const std::string& method, const EncodableValue& args) {
    MethodReply reply;
    // The callback writes to a local through a reference, so the handler has to answer before
    // HandleMethodCall returns; an unanswered call leaves reply at its initial value.
    channel_->HandleMethodCall({method, args}, channels::MethodResult([&](ByteList b) {
                                reply = channels::decodeMethodReply(b);
                              }));
    return reply;
  }
  MethodReply callId(const std::string& method, const std::string& id) {
    return call(method, EncodableValue(EncodableMap{{"operationId", id}}));
  }
  static void expectError(const MethodReply& r, const char* code) {
    ASSERT_EQ(r.kind, MethodReply::Kind::error) << code;
    EXPECT_EQ(r.error.code, code);
    EXPECT_TRUE(r.error.details.isNull());
  }
  ByteList create(const std::string& id = kId) {
    MethodReply r = callId("create", id);
    EXPECT_EQ(r.kind, MethodReply::Kind::success);
    auto* der = r.value.getIf<ByteList>();
    return der ? *der : ByteList{};
  }

  std::filesystem::path root_, folder_;
  std::optional<RecoveryKeyChannel> channel_;
};

TEST_F(RecoveryKeyTest, SealedReceiptOpensEndToEnd) {
  channel_ = RecoveryKeyChannel(folder_);
  ByteList der = create();
  // The outer header 30 82 01 A2 announces 0x01A2 = 418 content bytes; with its own 4 bytes that
  // makes 422.
  ASSERT_EQ(der.size(), 422u);
  const unsigned char* p = der.data();
  EVP_PKEY* pub = d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size()));
  ASSERT_NE(pub, nullptr);
  EXPECT_EQ(EVP_PKEY_get_bits(pub), 3072);
  unsigned char* again = nullptr;
  int len = i2d_PUBKEY(pub, &again);
  EXPECT_EQ(ByteList(again, again + len), der) << "our DER is the standard encoding";
  OPENSSL_free(again);
  EVP_PKEY_free(pub);
  EXPECT_EQ(ByteList(der.begin(), der.begin() + 4), (ByteList{0x30, 0x82, 0x01, 0xA2}));

  EXPECT_EQ(create(), der) << "create twice returns the same key";
  MethodReply read = callId("readPublicKey", kId);
  EXPECT_EQ(read.value, EncodableValue(der));

  Receipt receipt = seal(der, bytes(kToken), bytes("device:player-1"));
  MethodReply opened = call("decrypt", receipt.arguments(kId));
  ASSERT_EQ(opened.kind, MethodReply::Kind::success);
  EXPECT_EQ(opened.value, EncodableValue(bytes(kToken)));

  // Files: private folder, private key file.
  struct stat st;
  ASSERT_EQ(stat(folder_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((folder_ / (recoveryKeyName(kId) + ".pem")).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  EXPECT_EQ(callId("delete", kId).kind, MethodReply::Kind::success);
  expectError(callId("readPublicKey", kId), "key-not-found");
  expectError(call("decrypt", receipt.arguments(kId)), "key-not-found");
  // Deleting a key that is already gone counts as success, so a caller can repeat the call after a
  // lost reply.
  EXPECT_EQ(callId("delete", kId).kind, MethodReply::Kind::success);
}

TEST_F(RecoveryKeyTest, AlteredOrMisshapenReceiptsAreRefused) {
  channel_ = RecoveryKeyChannel(folder_);
  ByteList der = create();
  ByteList aad = bytes("device:player-1");
  // Each receipt here has fields of valid shape, so the request check lets it through and the
  // refusal comes from opening it. The code is the same for each cause, so the answer does not
  // tell which step failed.
  std::vector<std::pair<std::string, Receipt>> cases;
  {
    Receipt r = seal(der, bytes(kToken), aad);
    r.tag[0] ^= 1;
    cases.emplace_back("tag bit", r);
  }
  {
    Receipt r = seal(der, bytes(kToken), aad);
    r.authenticatedData[3] ^= 0x10;
    cases.emplace_back("aad bit", r);
  }
  {
    Receipt r = seal(der, bytes(kToken), aad);
    r.encryptedKey[100] ^= 1;
    cases.emplace_back("wrapped key bit", r);
  }
  // The next four receipts decrypt with a valid tag; the check on the form of the plaintext is
  // what refuses them.
  cases.emplace_back("46 bytes", seal(der, bytes(kToken.substr(0, 46)), aad));
  cases.emplace_back("48 bytes", seal(der, bytes(kToken + "x"), aad));
  {
    std::string t = kToken;
    t[20] = '+';
    cases.emplace_back("outside alphabet", seal(der, bytes(t), aad));
  }
  {
    std::string t = kToken;
    t[0] = 'x';
    cases.emplace_back("other prefix", seal(der, bytes(t), aad));
  }
  for (const auto& [name, receipt] : cases) {
    SCOPED_TRACE(name);
    expectError(call("decrypt", receipt.arguments(kId)), "invalid-receipt");
  }
  // A receipt for another operation's key does not open here.
  ByteList other = create(kOtherId);
  expectError(call("decrypt", seal(other, bytes(kToken), aad).arguments(kId)), "invalid-receipt");
}

TEST_F(RecoveryKeyTest, MalformedRequestsAreRefusedBeforeAnyKeyIsOpened) {
  channel_ = RecoveryKeyChannel(folder_);
  for (const char* id : {"3F2B8C1E-9A4D-4E6F-8B2A-1C3D5E7F9A0B", "{3f2b8c1e-9a4d-4e6f-8b2a-1c3d5e7f9a0b}",
                         "3f2b8c1e-9a4d-1e6f-8b2a-1c3d5e7f9a0b", "3f2b8c1e-9a4d-4e6f-cb2a-1c3d5e7f9a0b",
                         "3f2b8c1e9a4d-4e6f-8b2a-1c3d5e7f9a0b0", "", "../../../../etc/passwd"}) {
    SCOPED_TRACE(id);
    for (const char* method : {"create", "readPublicKey", "decrypt", "delete"}) {
      expectError(call(method, std::string(id)), "invalid-request");
    }
  }
  expectError(call("create", EncodableValue()), "invalid-request");
  expectError(call("create", EncodableValue(EncodableMap{{"operationId", std::int32_t{4}}})), "invalid-request");
  expectError(call("create", EncodableValue(kId)), "invalid-request");
  // The method name is judged before the arguments: an unknown method gives notImplemented even
  // with arguments that hold no operation id.
  EXPECT_EQ(call("rotate", EncodableValue(std::int32_t{1})).kind, MethodReply::Kind::notImplemented);

  // Field sizes are right but the content is filler: 384 bytes is a 3072-bit RSA block, 12 and 16
  // are the GCM nonce and tag. Each edit below changes one field, so a refusal can be traced to
  // that field.
  Receipt good{ByteList(16, 1), ByteList(384, 2), ByteList(12, 3), ByteList(47, 4), ByteList(16, 5)};
  std::vector<std::pair<const char*, Receipt>> cases;
  auto with = [&](const char* name, auto edit) {
    Receipt r = good;
    edit(r);
    cases.emplace_back(name, r);
  };
  with("encryptedKey 383", [](Receipt& r) { r.encryptedKey.resize(383); });
  with("encryptedKey 385", [](Receipt& r) { r.encryptedKey.resize(385); });
  with("iv 16", [](Receipt& r) { r.iv.resize(16); });
  with("empty ciphertext", [](Receipt& r) { r.ciphertext.clear(); });
  with("ciphertext 8193", [](Receipt& r) { r.ciphertext.resize(8193); });
  with("aad 1025", [](Receipt& r) { r.authenticatedData.resize(1025); });
  with("empty aad", [](Receipt& r) { r.authenticatedData.clear(); });
  with("tag 15", [](Receipt& r) { r.tag.resize(15); });
  for (const auto& [name, receipt] : cases) {
    SCOPED_TRACE(name);
    expectError(call("decrypt", receipt.arguments(kId)), "invalid-request");
  }
  EncodableValue textTag = good.arguments(kId);
  for (auto& [k, v] : *textTag.getIf<EncodableMap>()) {
    if (k == EncodableValue("tag")) v = std::string(16, 'x');
  }
  expectError(call("decrypt", textTag), "invalid-request");
  // The unedited receipt gets past the shape check and stops at the key lookup, which shows that
  // the cases above failed for their edit alone.
  expectError(call("decrypt", good.arguments(kId)), "key-not-found");
  EXPECT_FALSE(std::filesystem::exists(folder_)) << "nothing was created by refused calls";
}

TEST_F(RecoveryKeyTest, KeyOfTheWrongKindIsNeverUsedButCanBeDeleted) {
  channel_ = RecoveryKeyChannel(folder_);
  std::filesystem::create_directories(folder_);
  std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
  auto path = folder_ / (recoveryKeyName(kId) + ".pem");
  EVP_PKEY* small = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048));
  FILE* f = fopen(path.c_str(), "w");
  PEM_write_PrivateKey(f, small, nullptr, nullptr, 0, nullptr, nullptr);
  fclose(f);
  EVP_PKEY_free(small);
  // fopen applies the umask, commonly giving 0644; without this the refusals could come from the
  // file mode and not from the 2048-bit key size.
  chmod(path.c_str(), 0600);

  // create neither replaces the file nor removes it: the read that follows still answers
  // key-unavailable, not a key and not key-not-found.
  expectError(callId("create", kId), "key-unavailable");
  expectError(callId("readPublicKey", kId), "key-unavailable");
  Receipt any{ByteList(16, 1), ByteList(384, 2), ByteList(12, 3), ByteList(47, 4), ByteList(16, 5)};
  expectError(call("decrypt", any.arguments(kId)), "key-unavailable");

  // A key file others can read is not trusted either.
  chmod(path.c_str(), 0644);
  expectError(callId("readPublicKey", kId), "key-unavailable");

  // Deletion does not depend on the key being usable, so a bad file cannot block its operation id
  // for good.
  EXPECT_EQ(callId("delete", kId).kind, MethodReply::Kind::success);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(DerEncoding, IntegersAndLengthsFollowTheRules) {
  struct Case {
    ByteList in;
    ByteList out;
  };
  // DER integers are signed and minimal. 00 00 05 loses both zeros, a lone 00 keeps its one byte,
  // and 80 gains a leading 00, since its top bit would otherwise make it negative.
  const std::vector<Case> cases = {
      {{0x00, 0x00, 0x05}, {0x02, 0x01, 0x05}},
      {{0x00}, {0x02, 0x01, 0x00}},
      {{0x80}, {0x02, 0x02, 0x00, 0x80}},
      {{0x01, 0x00, 0x01}, {0x02, 0x03, 0x01, 0x00, 0x01}},
  };
  for (const auto& c : cases) {
    ByteList out;
    appendDerInteger(out, c.in.data(), c.in.size());
    EXPECT_EQ(out, c.out);
  }
  // Lengths up to 127 fit in one byte; above that, 0x80 plus the count of length bytes comes
  // first. 128 gives 81 80 and 256 gives 82 01 00, so the header grows from 2 to 4 bytes.
  for (auto [n, header] : std::vector<std::pair<std::size_t, ByteList>>{
           {127, {0x04, 0x7f}}, {128, {0x04, 0x81, 0x80}}, {255, {0x04, 0x81, 0xff}}, {256, {0x04, 0x82, 0x01, 0x00}}}) {
    ByteList out;
    appendDerTlv(out, 0x04, ByteList(n, 0));
    EXPECT_EQ(ByteList(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(header.size())), header);
    EXPECT_EQ(out.size(), header.size() + n);
  }
}

}  // namespace
}  // namespace yosk::host
