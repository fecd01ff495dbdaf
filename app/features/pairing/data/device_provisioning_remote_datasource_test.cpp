/*
 * Runs the datasource against a scripted transport and checks both what it sends and which answers
 * it accepts. Builder functions make one valid answer per call; a table of cases then spoils a
 * single part of it, the answer is serialised into the script, and outcomeOf() runs the loop and
 * names the result. Since the valid answer heads these tables, a refusal further down can be put
 * down to the one change. The fixture holds two transports, one for setup and one for the
 * credential, so a call over the wrong one shows up. Some tests also read back the recorded
 * request or check value types directly.
 */
#include "features/pairing/data/device_provisioning_remote_datasource.h"

#include <gtest/gtest.h>

#include <map>

#include "core/async/manual_event_loop.h"
#include "core/utils/errors.h"
#include "yosk/music/v1/device.pb.h"

namespace yosk::pairing {
namespace {

namespace v1 = music::v1;
using playback_host::RecoveryOperationId;
using playback_host::uuidBytes;

// Both ids are well-formed version 4 UUIDs, so a case using the other one fails on the comparison
// of operations and not on the format.
const RecoveryOperationId kOperation = RecoveryOperationId::parse("1b4e28ba-2fa1-41d2-883f-0016d3cca427");
const RecoveryOperationId kOtherOperation = RecoveryOperationId::parse("6f1c2d3e-4b5a-4c7d-9e8f-0a1b2c3d4e5f");
// The ids are kept as lower-case text, the form the results are expected to have. Answers carry
// them as 16 raw bytes from uuidBytes(), except for the device's zone id, which is text on the
// wire too.
constexpr const char* kCustomerId = "0b6f8a3e-5c1d-4f2a-9e7b-3d4c5b6a7f80";
constexpr const char* kZoneId = "2d8b0c5a-7e3f-4b4c-9a9d-5f6e7d8c9ba2";
constexpr const char* kBranchId = "1c7a9b4f-6d2e-4a3b-8f8c-4e5d6c7b8a91";

// Answers each call with the message scripted for it; records what was sent.
class ScriptedService : public rpc::Transport {
 public:
  // The call is recorded before anything can fail, so an empty list of calls proves that nothing
  // was sent. A set error wins over a scripted answer. A method without an answer yields
  // StateError, which outcomeOf() reports as a test failure and does not mistake for a refusal.
  async::Future<std::string> unary(const rpc::MethodInfo& method, std::string request, rpc::CallOptions) override {
    calls.emplace_back(method.name, std::move(request));
    if (error) return async::Future<std::string>::error(error);
    auto found = answers.find(method.name);
    if (found == answers.end()) return async::Future<std::string>::error(StateError("unexpected call"));
    return async::Future<std::string>::value(found->second);
  }
  // The datasource makes unary calls only; a stream would surface as an error.
  async::Future<rpc::StreamResponse> stream(const rpc::MethodInfo&, std::string, rpc::CallOptions) override {
    return async::Future<rpc::StreamResponse>::error(StateError("no streams"));
  }
  // Decodes the request of call i, by default the first. at() throws when there was no such call,
  // so a missing call cannot pass for an empty request.
  template <class M>
  M sent(std::size_t i = 0) const {
    M m;
    m.ParseFromString(calls.at(i).second);
    return m;
  }

  // Keyed by method name. An answer stays in place until it is overwritten, so it can serve
  // several calls.
  std::map<std::string, std::string, std::less<>> answers;
  std::vector<std::pair<std::string, std::string>> calls;
  // Null means no error. Once set, it fails every unary call until it is reset.
  std::exception_ptr error;
};

// A complete context: three 16-byte ids, three names and a positive limit, which is what both
// convertStatus() and metadataOf() ask for.
v1::CustomerContext context() {
  v1::CustomerContext c;
  c.set_customer_id(uuidBytes(kCustomerId));
  c.set_customer_name("Cafe Mai");
  c.set_zone_id(uuidBytes(kZoneId));
  c.set_zone_name("Front bar");
  c.set_branch_id(uuidBytes(kBranchId));
  c.set_branch_name("Old Town");
  c.set_max_devices(3);
  return c;
}

// The zone id is the same text that the bytes in context() convert to; metadataOf() refuses the
// pair if they differ.
v1::Device device() {
  v1::Device d;
  d.set_id("device-1");
  d.set_zone_id(kZoneId);
  d.set_name("Bar speakers");
  d.set_platform("windows");
  d.set_status(v1::DEVICE_STATUS_ACTIVE);
  return d;
}

// Carries neither authorised context nor device name, which is valid in any state: the datasource
// does not tie the state to the presence of a context.
v1::ProvisioningOperationStatus status(v1::ProvisioningOperationState state =
                                           v1::PROVISIONING_OPERATION_STATE_COMMITTED_UNACKNOWLEDGED) {
  v1::ProvisioningOperationStatus s;
  s.set_operation_id(kOperation.wireBytes());
  s.set_state(state);
  return s;
}

// Sets context and device name together, because one without the other is refused.
v1::ProvisioningOperationStatus authorizedStatus() {
  auto s = status(v1::PROVISIONING_OPERATION_STATE_GRANT_AUTHORIZED);
  *s.mutable_authorized_customer_context() = context();
  s.set_authorized_device_name("Bar speakers");
  return s;
}

// Callers that check sent fields pass a different letter for each one, such as 'r' for recovery
// and 'i' for installation, so two swapped 32-byte secrets would be noticed.
std::string bytes(std::size_t n, char fill = 'k') { return std::string(n, fill); }

// The sizes 32, 16 and 32 are the ones the constructor demands; any other would throw before the
// datasource is reached.
ModernProvisioningInput input() {
  return ModernProvisioningInput(kOperation, "public-key-der", bytes(32, 'r'), bytes(16, 'h'), "Front desk PC",
                                 bytes(32, 'i'));
}

// The two format errors are kept apart from a refusal because convertStatus() lets them through
// unwrapped, and the tests pin down which way a bad answer fails.
enum class Outcome { accepted, refused, badOperationId, badUuid };

// Settles `f` and names how it ended.
template <class T>
Outcome outcomeOf(async::ManualEventLoop& loop, const async::Future<T>& f) {
  // The scripted futures are already settled, so running the loop until it is idle must bring the
  // coroutine to its end; a future still open here is a failure.
  loop.runUntilIdle();
  EXPECT_TRUE(f.isCompleted());
  if (!f.hasError()) return Outcome::accepted;
  try {
    std::rethrow_exception(f.errorPtr());
  } catch (const DeviceProvisioningProtocolException& e) {
    // The text is checked as well, so that a refusal keeps the same general wording whatever the
    // cause.
    EXPECT_STREQ(e.what(), "Invalid device provisioning response.");
    return Outcome::refused;
  } catch (const FormatError& e) {
    // Both errors have the type FormatError and differ only in their text. A change of wording in
    // the code that throws them must be repeated here.
    if (std::string(e.what()) == "invalid provisioning operation identifier") return Outcome::badOperationId;
    if (std::string(e.what()) == "invalid UUID") return Outcome::badUuid;
    ADD_FAILURE() << "format error " << e.what();
  } catch (const std::exception& e) {
    ADD_FAILURE() << "unexpected error " << e.what();
  }
  // Reached after an unexpected error. The test has already been marked as failed, so the value
  // only lets the remaining cases run.
  return Outcome::refused;
}

// One table row: the change is applied in place to a fresh valid answer of type M, and the outcome
// is what the call must then end in.
template <class M>
struct Case {
  const char* name;
  std::function<void(M&)> change;
  Outcome outcome;
};

// Googletest builds a new fixture for each test, so scripts and recorded calls do not carry over
// from one test to the next. Within a test they do.
class DatasourceTest : public ::testing::Test {
 protected:
  // Declared first and so destroyed last, after the datasource and the transports.
  async::ManualEventLoop loop;
  std::shared_ptr<ScriptedService> setup = std::make_shared<ScriptedService>();
  std::shared_ptr<ScriptedService> deviceScoped = std::make_shared<ScriptedService>();
  // One entry per use of the factory, which shows both how often a credential transport was asked
  // for and with which token.
  std::vector<std::string> credentialTokens;
  // Must be declared after the setup transport, as members are initialised in order and this one
  // copies the pointer. The factory captures the fixture, which owns the datasource and so
  // outlives it.
  DeviceProvisioningRemoteDatasource datasource{
      setup, [this](const playback_host::DeviceScopedCredential& credential) -> std::shared_ptr<rpc::Transport> {
        credentialTokens.push_back(credential.deviceToken());
        return deviceScoped;
      }};
};

// Status and authorisation rules, through the call that checks them all.
const std::vector<Case<v1::ProvisioningOperationStatus>>& statusCases() {
  // These rows are run through registerDevice(), which uses checkedStatus(). That is why a missing
  // operation id is a plain refusal here, while pollPairing() reports it as a bad identifier.
  static const std::vector<Case<v1::ProvisioningOperationStatus>> cases{
      {"plain committed status", [](auto&) {}, Outcome::accepted},
      {"authorised status", [](auto& s) { s = authorizedStatus(); }, Outcome::accepted},
      {"no operation id", [](auto& s) { s.clear_operation_id(); }, Outcome::refused},
      {"another operation", [](auto& s) { s.set_operation_id(kOtherOperation.wireBytes()); }, Outcome::refused},
      {"operation id of version 1",
       [](auto& s) {
         // The upper half of byte 6 is the UUID version. For kOperation the byte is 0x41: masking
         // leaves 0x01 and the added 0x10 makes 0x11, so version 4 becomes version 1 and the rest
         // is untouched.
         auto id = kOperation.wireBytes();
         id[6] = static_cast<char>((id[6] & 0x0f) | 0x10);
         s.set_operation_id(id);
       },
       Outcome::badOperationId},
      {"operation id of another variant",
       [](auto& s) {
         auto id = kOperation.wireBytes();
         // The top two bits of byte 8 are the variant. 0x88 masked with 0x3f gives 0x08, which
         // turns the bits 10 into 00.
         id[8] = static_cast<char>(id[8] & 0x3f);
         s.set_operation_id(id);
       },
       Outcome::badOperationId},
      {"operation id of 15 bytes", [](auto& s) { s.set_operation_id(kOperation.wireBytes().substr(1)); },
       Outcome::badOperationId},
      {"unspecified state", [](auto& s) { s.set_state(v1::PROVISIONING_OPERATION_STATE_UNSPECIFIED); },
       Outcome::refused},
      {"unknown state", [](auto& s) { s.set_state(static_cast<v1::ProvisioningOperationState>(42)); },
       Outcome::refused},
      {"device name without authorised context", [](auto& s) { s.set_authorized_device_name("Bar speakers"); },
       Outcome::refused},
      {"authorised customer id of 15 bytes",
       [](auto& s) {
         // Starts from a complete authorised status, so the short id is the only thing wrong. In a
         // status this is a format error; the same length in the answer's own customer context is
         // a refusal.
         s = authorizedStatus();
         s.mutable_authorized_customer_context()->set_customer_id(bytes(15));
       },
       Outcome::badUuid},
      {"authorised branch id of 17 bytes",
       [](auto& s) {
         // One byte too many, in the last of the three ids to be converted: the length has to
         // match exactly and the branch id is not skipped.
         s = authorizedStatus();
         s.mutable_authorized_customer_context()->set_branch_id(bytes(17));
       },
       Outcome::badUuid},
      {"authorised context without customer name",
       [](auto& s) {
         // From here on each row removes one required part of the context while the ids stay
         // valid, so conversion succeeds and the completeness check has to do the refusing.
         s = authorizedStatus();
         s.mutable_authorized_customer_context()->clear_customer_name();
       },
       Outcome::refused},
      {"authorised context without zone name",
       [](auto& s) {
         s = authorizedStatus();
         s.mutable_authorized_customer_context()->clear_zone_name();
       },
       Outcome::refused},
      {"authorised context without branch name",
       [](auto& s) {
         s = authorizedStatus();
         s.mutable_authorized_customer_context()->clear_branch_name();
       },
       Outcome::refused},
      {"authorised context without a player limit",
       [](auto& s) {
         // Zero is also what an unset number reads as, so this covers a limit that was left out.
         s = authorizedStatus();
         s.mutable_authorized_customer_context()->set_max_devices(0);
       },
       Outcome::refused},
      {"authorised context without device name",
       [](auto& s) {
         // The mirror image of the row that has a device name but no context.
         s = authorizedStatus();
         s.clear_authorized_device_name();
       },
       Outcome::refused},
  };
  return cases;
}

// The answer's zone name equals the one in context(); registerDevice() compares the two whenever
// the answer's is not empty.
v1::RegisterDeviceResponse registered() {
  v1::RegisterDeviceResponse r;
  *r.mutable_device() = device();
  r.set_encrypted_device_token("header.key.iv.ciphertext.tag");
  r.set_zone_name("Front bar");
  *r.mutable_provisioning_status() = status();
  *r.mutable_customer_context() = context();
  return r;
}

// Two rounds: first the answer around the status, then the status by itself. Some accepted rows
// matter as much as the refusals: an empty zone name skips the comparison, and neither a revoked
// nor an unspecified device status invalidates the answer.
TEST_F(DatasourceTest, RegisterChecksEveryPartOfTheAnswer) {
  const std::vector<Case<v1::RegisterDeviceResponse>> cases{
      {"valid", [](auto&) {}, Outcome::accepted},
      {"empty zone name", [](auto& r) { r.clear_zone_name(); }, Outcome::accepted},
      {"revoked device", [](auto& r) { r.mutable_device()->set_status(v1::DEVICE_STATUS_REVOKED); },
       Outcome::accepted},
      {"device status unspecified", [](auto& r) { r.mutable_device()->set_status(v1::DEVICE_STATUS_UNSPECIFIED); },
       Outcome::accepted},
      {"no device", [](auto& r) { r.clear_device(); }, Outcome::refused},
      {"no sealed token", [](auto& r) { r.clear_encrypted_device_token(); }, Outcome::refused},
      {"device token in the clear", [](auto& r) { r.set_device_token("dev_plain"); }, Outcome::refused},
      {"no customer context", [](auto& r) { r.clear_customer_context(); }, Outcome::refused},
      {"no status", [](auto& r) { r.clear_provisioning_status(); }, Outcome::refused},
      {"zone name differs", [](auto& r) { r.set_zone_name("Back room"); }, Outcome::refused},
      {"device zone id in upper case",
       [](auto& r) { r.mutable_device()->set_zone_id("2D8B0C5A-7E3F-4B4C-9A9D-5F6E7D8C9BA2"); }, Outcome::refused},
      {"device in another zone",
       [](auto& r) { r.mutable_device()->set_zone_id("3e9c1d6b-8f4a-4c5d-8b0e-6a7f8e9dacb3"); }, Outcome::refused},
      {"no device id", [](auto& r) { r.mutable_device()->clear_id(); }, Outcome::refused},
      {"no device zone id", [](auto& r) { r.mutable_device()->clear_zone_id(); }, Outcome::refused},
      {"no device name", [](auto& r) { r.mutable_device()->clear_name(); }, Outcome::refused},
      {"customer id of 15 bytes", [](auto& r) { r.mutable_customer_context()->set_customer_id(bytes(15)); },
       Outcome::refused},
      {"zone id of 17 bytes", [](auto& r) { r.mutable_customer_context()->set_zone_id(bytes(17)); },
       Outcome::refused},
      {"no branch id", [](auto& r) { r.mutable_customer_context()->clear_branch_id(); }, Outcome::refused},
      {"no customer name", [](auto& r) { r.mutable_customer_context()->clear_customer_name(); }, Outcome::refused},
      {"no context zone name", [](auto& r) { r.mutable_customer_context()->clear_zone_name(); }, Outcome::refused},
      {"no branch name", [](auto& r) { r.mutable_customer_context()->clear_branch_name(); }, Outcome::refused},
      {"player limit 0", [](auto& r) { r.mutable_customer_context()->set_max_devices(0); }, Outcome::refused},
      {"negative player limit", [](auto& r) { r.mutable_customer_context()->set_max_devices(-2); },
       Outcome::refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for every row, so changes do not pile up.
    auto answer = registered();
    c.change(answer);
    setup->answers["RegisterDevice"] = answer.SerializeAsString();
    // The requested zone "zone-text" does not occur in the answer, and the valid row still passes:
    // the datasource leaves that comparison to others.
    auto f = datasource.registerDevice(ModernRegistrationRequest{"zone-text", "Bar speakers", "windows", "9.9", input()});
    EXPECT_EQ(outcomeOf(loop, f), c.outcome);
  }
  for (const auto& c : statusCases()) {
    SCOPED_TRACE(std::string("status: ") + c.name);
    auto answer = registered();
    // Only the nested status is spoiled; the answer around it stays valid.
    c.change(*answer.mutable_provisioning_status());
    setup->answers["RegisterDevice"] = answer.SerializeAsString();
    auto f = datasource.registerDevice(ModernRegistrationRequest{"zone-text", "Bar speakers", "windows", "9.9", input()});
    EXPECT_EQ(outcomeOf(loop, f), c.outcome);
  }
}

// Gives the request values that differ from the answer's, such as the platform "linux" against
// "windows", so it is visible which side each field of the receipt was taken from.
TEST_F(DatasourceTest, RegisterSendsTheRequestAndBuildsTheReceipt) {
  auto answer = registered();
  *answer.mutable_provisioning_status() = authorizedStatus();
  // Makes the status text in the metadata the fallback "unspecified", the value deviceStatusText()
  // gives for anything but active and revoked.
  answer.mutable_device()->set_status(v1::DEVICE_STATUS_UNSPECIFIED);
  setup->answers["RegisterDevice"] = answer.SerializeAsString();
  auto f = datasource.registerDevice(ModernRegistrationRequest{"zone-9", "Bar speakers", "linux", "9.9", input()});
  ASSERT_EQ(outcomeOf(loop, f), Outcome::accepted);

  // Asserted and not merely expected, as the next lines index into the list.
  ASSERT_EQ(setup->calls.size(), 1u);
  EXPECT_EQ(setup->calls[0].first, "RegisterDevice");
  const auto sent = setup->sent<v1::RegisterDeviceRequest>();
  EXPECT_EQ(sent.zone_id(), "zone-9");
  EXPECT_EQ(sent.device_name(), "Bar speakers");
  EXPECT_EQ(sent.platform(), "linux");
  EXPECT_EQ(sent.app_version(), "9.9");
  EXPECT_EQ(sent.modern_provisioning().operation_id(), kOperation.wireBytes());
  EXPECT_EQ(sent.modern_provisioning().recovery_public_key(), "public-key-der");
  // The datasource wipes its request message right after starting the call. Finding the secret
  // intact here shows that the bytes were taken before the wipe.
  EXPECT_EQ(sent.modern_provisioning().recovery_secret(), bytes(32, 'r'));
  EXPECT_EQ(sent.modern_provisioning().host_attachment().host_id(), bytes(16, 'h'));
  EXPECT_EQ(sent.modern_provisioning().host_attachment().host_name(), "Front desk PC");
  EXPECT_EQ(sent.modern_provisioning().host_attachment().installation_secret(), bytes(32, 'i'));

  const auto& receipt = f.get();
  EXPECT_EQ(receipt.encryptedDeviceToken, "header.key.iv.ciphertext.tag");
  EXPECT_EQ(receipt.status.operationId, kOperation);
  EXPECT_EQ(receipt.status.state, ProvisioningOperationState::grantAuthorized);
  ASSERT_TRUE(receipt.status.authorization);
  // The ids went in as raw bytes and must come out as lower-case text. The limit of 3 and all the
  // names have to survive as well.
  EXPECT_EQ(*receipt.status.authorization,
            (ProvisioningAuthorizationMetadata{kCustomerId, "Cafe Mai", kZoneId, "Front bar", kBranchId, "Old Town",
                                               "Bar speakers", 3}));
  const auto& m = receipt.metadata;
  EXPECT_EQ(m.deviceId(), "device-1");
  EXPECT_EQ(m.zoneId(), kZoneId);
  EXPECT_EQ(m.zoneName(), "Front bar");
  EXPECT_EQ(m.branchId(), kBranchId);
  EXPECT_EQ(m.branchName(), "Old Town");
  EXPECT_EQ(m.name(), "Bar speakers");
  // Comes from the device in the answer; the request said "linux".
  EXPECT_EQ(m.platform(), "windows");
  EXPECT_EQ(m.status(), "unspecified");
  EXPECT_EQ(m.customerId(), kCustomerId);
  EXPECT_EQ(m.customerName(), "Cafe Mai");
  EXPECT_EQ(m.maxDevices(), 3);
}

// Uses pollPairing() because its answer needs nothing but a status. A pair that was swapped in
// stateOf() would show up as a wrong state, a missing case as a refusal.
TEST_F(DatasourceTest, StatesMapOneToOne) {
  const std::vector<std::pair<v1::ProvisioningOperationState, ProvisioningOperationState>> states{
      {v1::PROVISIONING_OPERATION_STATE_PENDING_AUTHORIZATION, ProvisioningOperationState::pendingAuthorization},
      {v1::PROVISIONING_OPERATION_STATE_GRANT_AUTHORIZED, ProvisioningOperationState::grantAuthorized},
      {v1::PROVISIONING_OPERATION_STATE_COMMITTED_UNACKNOWLEDGED,
       ProvisioningOperationState::committedUnacknowledged},
      {v1::PROVISIONING_OPERATION_STATE_ACKNOWLEDGED, ProvisioningOperationState::acknowledged},
      {v1::PROVISIONING_OPERATION_STATE_EXPIRED, ProvisioningOperationState::expired},
      {v1::PROVISIONING_OPERATION_STATE_CANCELLED, ProvisioningOperationState::cancelled},
      {v1::PROVISIONING_OPERATION_STATE_RECEIPT_EXPIRED, ProvisioningOperationState::receiptExpired},
      {v1::PROVISIONING_OPERATION_STATE_REVOKED, ProvisioningOperationState::revoked},
  };
  for (const auto& [wire, app] : states) {
    // The trace holds the wire number, which is enough to find the failing row.
    SCOPED_TRACE(static_cast<int>(wire));
    v1::PollPairingResponse answer;
    *answer.mutable_provisioning_status() = status(wire);
    setup->answers["PollPairing"] = answer.SerializeAsString();
    auto f = datasource.pollPairing("session-1", bytes(32, 's'));
    ASSERT_EQ(outcomeOf(loop, f), Outcome::accepted);
    EXPECT_EQ(f.get().state, app);
    // status() sets no context, and none may be made up, not even for the state grantAuthorized.
    EXPECT_FALSE(f.get().authorization);
  }
}

// A complete session: id, code and a secret of exactly 32 bytes, plus a status for the operation
// that input() names.
v1::StartPairingResponse started() {
  v1::StartPairingResponse r;
  r.set_pairing_session_id("session-1");
  r.set_code("482913");
  r.set_expires_in_seconds(600);
  r.set_session_secret(bytes(32, 's'));
  *r.mutable_provisioning_status() = status(v1::PROVISIONING_OPERATION_STATE_PENDING_AUTHORIZATION);
  return r;
}

// The rows with 31 and 33 bytes close in on the size from both sides. They must end as refusals,
// not as the ArgumentError that ModernPairingSession throws for a wrong size.
TEST_F(DatasourceTest, StartPairingRefusesAnIncompleteSession) {
  const std::vector<Case<v1::StartPairingResponse>> cases{
      {"valid", [](auto&) {}, Outcome::accepted},
      {"31-byte secret", [](auto& r) { r.set_session_secret(bytes(31)); }, Outcome::refused},
      {"33-byte secret", [](auto& r) { r.set_session_secret(bytes(33)); }, Outcome::refused},
      {"no session id", [](auto& r) { r.clear_pairing_session_id(); }, Outcome::refused},
      {"no code", [](auto& r) { r.clear_code(); }, Outcome::refused},
      {"no status", [](auto& r) { r.clear_provisioning_status(); }, Outcome::refused},
      {"another operation",
       [](auto& r) { r.mutable_provisioning_status()->set_operation_id(kOtherOperation.wireBytes()); },
       Outcome::refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = started();
    c.change(answer);
    setup->answers["StartPairing"] = answer.SerializeAsString();
    // The values "macos" and "1.0.0" are there to be ignored; the checks after the loop expect the
    // datasource's own constants.
    auto f = datasource.startPairing(ModernPairingStartRequest{"macos", "1.0.0", input()});
    EXPECT_EQ(outcomeOf(loop, f), c.outcome);
  }
  // Reads the first recorded call. Every row sends the same request, so any of them would do.
  const auto sent = setup->sent<v1::StartPairingRequest>();
  EXPECT_EQ(sent.platform(), "windows");
  // Has to be changed together with the app version constant.
  EXPECT_EQ(sent.app_version(), "0.17.1");
  EXPECT_EQ(sent.modern_provisioning().operation_id(), kOperation.wireBytes());
  EXPECT_EQ(sent.modern_provisioning().host_attachment().installation_secret(), bytes(32, 'i'));

  // The loop left the answer of its last row in the script, one for another operation, so the
  // valid one is put back.
  setup->answers["StartPairing"] = started().SerializeAsString();
  auto f = datasource.startPairing(ModernPairingStartRequest{"macos", "1.0.0", input()});
  ASSERT_EQ(outcomeOf(loop, f), Outcome::accepted);
  // Makes a copy of its own, because wipe() below changes the session.
  ModernPairingSession session = f.get();
  EXPECT_EQ(session.code(), "482913");
  EXPECT_EQ(session.expiresInSeconds(), 600);
  EXPECT_EQ(session.pairingSessionId(), "session-1");
  EXPECT_EQ(session.sessionSecret(), bytes(32, 's'));
  EXPECT_EQ(session.status().state, ProvisioningOperationState::pendingAuthorization);
  session.wipe();
  // Wiping overwrites the bytes but keeps the length at 32.
  EXPECT_EQ(session.sessionSecret(), std::string(32, '\0'));
}

// Starts from an authorised status, so it also covers the path with a context. Accepting another
// operation is intended: this call has no id to compare with.
TEST_F(DatasourceTest, PollPairingRefusesATokenInTheClear) {
  const std::vector<Case<v1::PollPairingResponse>> cases{
      {"valid", [](auto&) {}, Outcome::accepted},
      {"another operation is the coordinator's to compare",
       [](auto& r) { r.mutable_provisioning_status()->set_operation_id(kOtherOperation.wireBytes()); },
       Outcome::accepted},
      {"plain device token beside a valid status", [](auto& r) { r.set_device_token("dev_plain"); },
       Outcome::refused},
      {"no status", [](auto& r) { r.clear_provisioning_status(); }, Outcome::refused},
      {"status without operation id", [](auto& r) { r.mutable_provisioning_status()->clear_operation_id(); },
       Outcome::badOperationId},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Contains nothing but the status, which is all a poll needs.
    v1::PollPairingResponse answer;
    *answer.mutable_provisioning_status() = authorizedStatus();
    c.change(answer);
    setup->answers["PollPairing"] = answer.SerializeAsString();
    auto f = datasource.pollPairing("session-1", bytes(32, 's'));
    EXPECT_EQ(outcomeOf(loop, f), c.outcome);
  }
  // As the message was wiped after the call had started, this also proves that the wipe did not
  // reach what was sent.
  const auto sent = setup->sent<v1::PollPairingRequest>();
  EXPECT_EQ(sent.pairing_session_id(), "session-1");
  EXPECT_EQ(sent.session_secret(), bytes(32, 's'));
}

// Covers both places where sizes are checked: the datasource for secrets passed as plain strings,
// and the constructors of the value types for those that travel inside a request or a session.
TEST_F(DatasourceTest, WrongSizedSecretsNeverLeaveTheComputer) {
  struct SizeCase {
    const char* name;
    // The calls return futures of different types; chaining an empty step with then() brings them
    // all to Future<void>, so they fit one table.
    std::function<async::Future<void>(DeviceProvisioningRemoteDatasource&)> call;
  };
  // Returns a call with the four sizes captured by value, as it runs only after this function has
  // returned. Valid sizes are 16 for the host id and 32 for the others; each row breaks one of
  // them.
  auto finalize = [](std::size_t host, std::size_t installation, std::size_t recovery, std::size_t session) {
    return [=](DeviceProvisioningRemoteDatasource& d) {
      return d.finalizePairing(bytes(host), "PC", bytes(installation), kOperation, bytes(recovery), bytes(session))
          .then([](const ProvisioningReceipt&) {});
    };
  };
  const std::vector<SizeCase> cases{
      {"poll with a 31-byte secret",
       [](auto& d) { return d.pollPairing("session-1", bytes(31)).then([](const ProvisioningStatus&) {}); }},
      {"recover with a 33-byte secret",
       [](auto& d) { return d.recover(kOperation, bytes(33)).then([](const RecoveryResult&) {}); }},
      {"finalize with a 15-byte host id", finalize(15, 32, 32, 32)},
      {"finalize with a 31-byte installation secret", finalize(16, 31, 32, 32)},
      {"finalize with a 0-byte recovery secret", finalize(16, 32, 0, 32)},
      {"finalize with a 64-byte session secret", finalize(16, 32, 32, 64)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = c.call(datasource);
    EXPECT_EQ(outcomeOf(loop, f), Outcome::refused);
  }
  // Checked once after all rows: the transport records a call before it can fail, so an empty list
  // means that none of them got that far.
  EXPECT_TRUE(setup->calls.empty());

  // startPairing() and registerDevice() do not check sizes themselves. They rely on this
  // constructor, which names the offending argument.
  struct InputCase {
    const char* name;
    std::size_t recovery, host, installation;
    const char* argument;
  };
  // Each row is wrong in one size only: recovery 31 instead of 32, host 32 instead of 16,
  // installation 16 instead of 32.
  for (const auto& c : std::vector<InputCase>{{"recovery", 31, 16, 32, "recoverySecret"},
                                              {"host", 32, 32, 32, "hostId"},
                                              {"installation", 32, 16, 16, "installationSecret"}}) {
    SCOPED_TRACE(c.name);
    try {
      ModernProvisioningInput(kOperation, "k", bytes(c.recovery), bytes(c.host), "PC", bytes(c.installation));
      ADD_FAILURE() << "accepted";
    } catch (const ArgumentError& e) {
      EXPECT_EQ(e.name(), c.argument);
      // The error names the argument but carries no value, so a secret cannot end up in a message
      // or a log through it.
      EXPECT_FALSE(e.value());
    }
  }
  try {
    // The other values are acceptable, which leaves the 31-byte secret as the cause.
    ModernPairingSession("1", 60, "s", bytes(31), ProvisioningStatus{kOperation, ProvisioningOperationState::expired, {}});
    ADD_FAILURE() << "accepted";
  } catch (const ArgumentError& e) {
    EXPECT_EQ(e.name(), "sessionSecret");
    EXPECT_STREQ(e.what(), "must contain 32 bytes");
  }
}

// Gives the context a zone name that differs from the usual one. finalizePairing() has no expected
// name to hold it against, so the valid row must still pass.
v1::FinalizeDevicePairingResponse finalized() {
  v1::FinalizeDevicePairingResponse r;
  *r.mutable_device() = device();
  r.set_encrypted_device_token("header.key.iv.ciphertext.tag");
  *r.mutable_provisioning_status() = status();
  auto c = context();
  c.set_zone_name("Another name than any the caller expects");
  *r.mutable_customer_context() = c;
  return r;
}

// The checks are those of registerDevice() without the zone name. The zone id is still compared:
// "zone-1" is not the text of the context's id and is refused.
TEST_F(DatasourceTest, FinalizePairingSendsTheHostAndChecksTheReceipt) {
  const std::vector<Case<v1::FinalizeDevicePairingResponse>> cases{
      {"valid", [](auto&) {}, Outcome::accepted},
      {"no device", [](auto& r) { r.clear_device(); }, Outcome::refused},
      {"no sealed token", [](auto& r) { r.clear_encrypted_device_token(); }, Outcome::refused},
      {"no customer context", [](auto& r) { r.clear_customer_context(); }, Outcome::refused},
      {"no status", [](auto& r) { r.clear_provisioning_status(); }, Outcome::refused},
      {"another operation",
       [](auto& r) { r.mutable_provisioning_status()->set_operation_id(kOtherOperation.wireBytes()); },
       Outcome::refused},
      {"device outside the context's zone", [](auto& r) { r.mutable_device()->set_zone_id("zone-1"); },
       Outcome::refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = finalized();
    c.change(answer);
    setup->answers["FinalizeDevicePairing"] = answer.SerializeAsString();
    // Host id, installation, recovery and session secret each have their own letter, so the checks
    // after the loop would notice arguments passed in the wrong order.
    auto f = datasource.finalizePairing(bytes(16, 'h'), "Front desk PC", bytes(32, 'i'), kOperation, bytes(32, 'r'),
                                        bytes(32, 's'));
    EXPECT_EQ(outcomeOf(loop, f), c.outcome);
  }
  const auto sent = setup->sent<v1::FinalizeDevicePairingRequest>();
  EXPECT_EQ(sent.operation_id(), kOperation.wireBytes());
  EXPECT_EQ(sent.session_secret(), bytes(32, 's'));
  EXPECT_EQ(sent.recovery_secret(), bytes(32, 'r'));
  EXPECT_EQ(sent.host_attachment().host_id(), bytes(16, 'h'));
  EXPECT_EQ(sent.host_attachment().host_name(), "Front desk PC");
  EXPECT_EQ(sent.host_attachment().installation_secret(), bytes(32, 'i'));
}

// Separates three accepted results: no status at all, a status alone, and a status with a receipt.
// Half a receipt, meaning a device without its token or the reverse, is refused and not reduced to
// a status.
TEST_F(DatasourceTest, RecoverTellsAMissingStatusFromAPendingOneAndAReceipt) {
  // The complete answer with a receipt; the rows take parts away from it.
  auto full = [] {
    v1::RecoverDeviceProvisioningResponse r;
    *r.mutable_provisioning_status() = status();
    *r.mutable_device() = device();
    r.set_encrypted_device_token("header.key.iv.ciphertext.tag");
    *r.mutable_customer_context() = context();
    return r;
  };
  struct RecoverCase {
    const char* name;
    std::function<void(v1::RecoverDeviceProvisioningResponse&)> change;
    Outcome outcome;
    // Left empty in the rows that end in a refusal, where there is no result to compare.
    std::optional<ProvisioningOperationState> state = std::nullopt;
    bool receipt = false;
  };
  const std::vector<RecoverCase> cases{
      {"receipt", [](auto&) {}, Outcome::accepted, ProvisioningOperationState::committedUnacknowledged, true},
      {"nothing at all", [](auto& r) { r.Clear(); }, Outcome::accepted, ProvisioningOperationState::unavailable},
      {"status only",
       [](auto& r) {
         r.clear_device();
         r.clear_encrypted_device_token();
         r.clear_customer_context();
         // With device, token and context gone, what remains is an operation still waiting for
         // authorisation, the ordinary case of a status without a receipt.
         r.mutable_provisioning_status()->set_state(v1::PROVISIONING_OPERATION_STATE_PENDING_AUTHORIZATION);
       },
       Outcome::accepted, ProvisioningOperationState::pendingAuthorization},
      {"a context beside a bare status",
       [](auto& r) {
         // Leaves the context in place on purpose: by itself it neither makes a receipt nor spoils
         // the answer.
         r.clear_device();
         r.clear_encrypted_device_token();
       },
       Outcome::accepted, ProvisioningOperationState::committedUnacknowledged},
      {"device without token", [](auto& r) { r.clear_encrypted_device_token(); }, Outcome::refused},
      {"token without device", [](auto& r) { r.clear_device(); }, Outcome::refused},
      {"no context", [](auto& r) { r.clear_customer_context(); }, Outcome::refused},
      {"another operation",
       [](auto& r) { r.mutable_provisioning_status()->set_operation_id(kOtherOperation.wireBytes()); },
       Outcome::refused},
      {"status without operation id", [](auto& r) { r.mutable_provisioning_status()->clear_operation_id(); },
       Outcome::refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = full();
    c.change(answer);
    setup->answers["RecoverDeviceProvisioning"] = answer.SerializeAsString();
    auto f = datasource.recover(kOperation, bytes(32, 'r'));
    // Stops the test on a mismatch, because the lines below would otherwise read a value from a
    // future that holds an error.
    ASSERT_EQ(outcomeOf(loop, f), c.outcome);
    if (c.outcome != Outcome::accepted) continue;
    // For the empty answer the id can only come from the request, since the service sent none.
    EXPECT_EQ(f.get().status.operationId, kOperation);
    // Every accepted row must therefore name a state.
    EXPECT_EQ(f.get().status.state, *c.state);
    EXPECT_FALSE(f.get().status.authorization);
    ASSERT_EQ(f.get().receipt.has_value(), c.receipt);
    if (c.receipt) {
      EXPECT_EQ(f.get().receipt->encryptedDeviceToken, "header.key.iv.ciphertext.tag");
      EXPECT_EQ(f.get().receipt->metadata.deviceId(), "device-1");
      // The receipt holds a copy of the status, which must be equal to the one beside it in the
      // result.
      EXPECT_EQ(f.get().receipt->status, f.get().status);
    }
  }
  const auto sent = setup->sent<v1::RecoverDeviceProvisioningRequest>();
  EXPECT_EQ(sent.operation_id(), kOperation.wireBytes());
  EXPECT_EQ(sent.recovery_secret(), bytes(32, 'r'));
}

// Tells the two transports apart: the acknowledgement must go out over the one the factory
// returns, and the setup transport must stay unused.
TEST_F(DatasourceTest, AcknowledgeGoesOverThePlayersOwnCredential) {
  // The call succeeds although this is no proper answer, which shows that the returned bytes are
  // not decoded.
  deviceScoped->answers["AcknowledgeDeviceProvisioning"] = "\xff\xff garbage that is never read";
  playback_host::DeviceScopedCredential credential(
      playback_host::DeviceProvisioningMetadata("device-1", kZoneId, "Front bar", kBranchId, "Old Town",
                                                "Bar speakers", "windows", "active", kCustomerId, "Cafe Mai", 3),
      "dev_token-of-device-1");
  auto f = datasource.acknowledge(credential, kOperation);
  ASSERT_EQ(outcomeOf(loop, f), Outcome::accepted);
  EXPECT_TRUE(setup->calls.empty());
  // Exactly one entry: the factory was asked once, and with the credential that was passed in.
  EXPECT_EQ(credentialTokens, std::vector<std::string>{"dev_token-of-device-1"});
  ASSERT_EQ(deviceScoped->calls.size(), 1u);
  EXPECT_EQ(deviceScoped->calls[0].first, "AcknowledgeDeviceProvisioning");
  EXPECT_EQ(deviceScoped->sent<v1::AcknowledgeDeviceProvisioningRequest>().operation_id(), kOperation.wireBytes());
}

// Checks first that an error of the call keeps its type and code and is not turned into a protocol
// exception, then reuses the fixture for the capabilities call.
TEST_F(DatasourceTest, ServiceErrorsPassThroughUnchanged) {
  setup->error = std::make_exception_ptr(ConnectError(ConnectCode::resourceExhausted, "zone is full"));
  auto f = datasource.registerDevice(ModernRegistrationRequest{"zone-9", "Bar", "windows", "0.17.1", input()});
  // Runs the loop directly because outcomeOf() would count a ConnectError as a test failure.
  loop.runUntilIdle();
  ASSERT_TRUE(f.hasError());
  try {
    std::rethrow_exception(f.errorPtr());
  } catch (const ConnectError& e) {
    EXPECT_EQ(e.code(), ConnectCode::resourceExhausted);
  }

  // Has to be cleared, as it would otherwise override the answer scripted below.
  setup->error = nullptr;
  v1::GetDeviceSetupCapabilitiesResponse capabilities;
  // Out of order and with 2 given twice, so the result shows that the set sorts the versions and
  // drops the repeat.
  capabilities.add_supported_protocol_versions(2);
  capabilities.add_supported_protocol_versions(1);
  capabilities.add_supported_protocol_versions(2);
  setup->answers["GetDeviceSetupCapabilities"] = capabilities.SerializeAsString();
  auto asked = datasource.getSetupCapabilities();
  ASSERT_EQ(outcomeOf(loop, asked), Outcome::accepted);
  EXPECT_EQ(asked.get(), (std::set<std::uint32_t>{1, 2}));
}

// contextId() relies on this strictness. The function returns accepted text unchanged and does not
// repair anything: it must not trim, lower the case or add hyphens.
TEST(CanonicalCustomerIdTest, OnlyLowerCaseCanonicalTextPasses) {
  EXPECT_EQ(playback_host::canonicalCustomerId(kCustomerId), kCustomerId);
  // The same id in upper case, with a leading space, with a trailing line break, in braces and
  // without hyphens, and finally no text at all.
  for (const char* text : {"0B6F8A3E-5C1D-4F2A-9E7B-3D4C5B6A7F80", " 0b6f8a3e-5c1d-4f2a-9e7b-3d4c5b6a7f80",
                           "0b6f8a3e-5c1d-4f2a-9e7b-3d4c5b6a7f80\n", "{0b6f8a3e-5c1d-4f2a-9e7b-3d4c5b6a7f80}",
                           "0b6f8a3e5c1d4f2a9e7b3d4c5b6a7f80", ""}) {
    SCOPED_TRACE(text);
    try {
      playback_host::canonicalCustomerId(text);
      ADD_FAILURE() << "accepted";
    } catch (const ArgumentError& e) {
      EXPECT_EQ(e.name(), "customerId");
      EXPECT_STREQ(e.what(), "must be a canonical UUID");
    }
  }
}

}  // namespace
}  // namespace yosk::pairing
