/*
 * Pins the descriptor's canonical text, digest, rule order and reader failures to fixed expected
 * values. Cases start from sampleFields() or from the parsed kDescriptorText, which describe the
 * same descriptor, break or change something and compare the outcome. failureOf turns a thrown
 * error into one string of kind, argument name and message, so a single comparison covers the
 * whole failure. The sample, the text and the digest depend on each other and have to change
 * together.
 */
#include "features/playback_host/domain/device_runtime_descriptor.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/utils/errors.h"
#include "features/playback_host/domain/canonical_json.h"

namespace yosk::playback_host {
namespace {

using Json = nlohmann::json;

// Written, and digested with hashlib, by an independent canonical writer
// (Python, keys in UTF-16 order).
const std::string kDescriptorText =
    "{\"branch_id\":\"branch-1\",\"branch_name\":\"District 1\",\"customer_context\":{\"customer_id\":\"cust-7\","
    "\"customer_name\":\"Qu\xC3\xA1n C\xC3\xA0 Ph\xC3\xAA\",\"verified_at_unix_milliseconds\":1767225600000},"
    "\"device_id\":\"dev-a\",\"device_name\":\"Bar \xF0\x9F\x98\x80\",\"generation\":3,\"host_id\":\"host-1\","
    "\"namespace_references\":{\"consent_store_id\":\"dev-a.consent\",\"credential_key_id\":\"dev-a.credential\","
    "\"download_registry_id\":\"dev-a.downloads\",\"reporting_queue_id\":\"dev-a.reports\",\"schedule_store_id\":"
    "\"dev-a.schedule\",\"support_store_id\":\"dev-a.support\"},\"output_binding_reference\":\"dev-a\","
    "\"platform\":\"windows\",\"schema_version\":1,\"status\":\"active\",\"zone_id\":\"zone-1\",\"zone_name\":"
    "\"Main floor\"}";
// Covers exactly the bytes of kDescriptorText. After a change to that text the digest has to be
// computed outside the code under test, or the test would only compare the code with itself.
const std::string kDescriptorSha256 = "63ffeebad2c297d8414334ebd88f4a335aa800f25688c7adb6a9510ab84c004d";

// Gives a new value on each call, so a test can alter its copy without affecting another.
// schemaVersion is left out and keeps its default of 1. The escaped bytes are UTF-8, among them a
// four-byte character, so text and digest are also tested beyond ASCII.
DeviceRuntimeDescriptor::Fields sampleFields() {
  return {
      .generation = 3,
      .hostId = "host-1",
      .deviceId = "dev-a",
      .zoneId = "zone-1",
      .deviceName = "Bar \xF0\x9F\x98\x80",
      .zoneName = "Main floor",
      .branchId = "branch-1",
      .branchName = "District 1",
      .platform = "windows",
      .customerContext = VerifiedCustomerContext("cust-7", "Qu\xC3\xA1n C\xC3\xA0 Ph\xC3\xAA", 1767225600000),
      .namespaceReferences = DeviceNamespaceReferences::forNewDevice("dev-a"),
      .outputBindingReference = "dev-a",
      .status = DeviceRuntimeStatus::active,
  };
}

// Goes through text instead of handing the Json value straight to the reader, so the writer, the
// canonical form, the strict parser and the reader all take part.
DeviceRuntimeDescriptor roundTrip(const DeviceRuntimeDescriptor& descriptor) {
  return DeviceRuntimeDescriptor::fromJson(parseStrictJson(canonicalJson(descriptor.toJson())));
}

// Returns "accepted" when the call throws nothing. A rule that concerns several fields has an
// empty argument name, which is why such failures read "argument : ..." with a space before the
// colon. The StateError of asRevoked has no branch here and is tested with EXPECT_THROW.
std::string failureOf(const std::function<void()>& call) {
  try {
    call();
    return "accepted";
  } catch (const FormatError& e) {
    return std::string("format: ") + e.what();
  } catch (const ArgumentError& e) {
    return "argument " + e.name() + ": " + e.what();
  }
}

TEST(DeviceRuntimeDescriptor, WritesTheCanonicalDocumentAndItsDigest) {
  const DeviceRuntimeDescriptor descriptor(sampleFields());
  EXPECT_EQ(canonicalJson(descriptor.toJson()), kDescriptorText);
  EXPECT_EQ(descriptorSha256(descriptor), kDescriptorSha256);
  // Reads the independently written text, not the writer's own output: a mistake shared by writer
  // and reader would survive a round trip, but not this comparison.
  EXPECT_EQ(DeviceRuntimeDescriptor::fromJson(parseStrictJson(kDescriptorText)), descriptor);
}

TEST(DeviceRuntimeDescriptor, ReadsBackEqual) {
  // The customer has to go together with the status change, because a legacy descriptor with a
  // customer is refused. Nothing is checked while the plain Fields are edited; the rules run when
  // the descriptor is constructed in the loop.
  auto legacy = sampleFields();
  legacy.customerContext.reset();
  legacy.outputBindingReference.reset();
  legacy.status = DeviceRuntimeStatus::legacyIdentityUnverified;
  auto faulted = sampleFields();
  faulted.status = DeviceRuntimeStatus::faulted;
  auto revoked = sampleFields();
  revoked.status = DeviceRuntimeStatus::revoked;
  for (const auto& fields : {sampleFields(), legacy, faulted, revoked}) {
    const DeviceRuntimeDescriptor descriptor(fields);
    EXPECT_EQ(roundTrip(descriptor), descriptor) << canonicalJson(descriptor.toJson());
    EXPECT_EQ(roundTrip(descriptor).fields(), fields);
  }
  const Json json = DeviceRuntimeDescriptor(legacy).toJson();
  // The count stays at fourteen with both optional values empty: they are written as null, not
  // dropped, and the reader refuses a document that lacks one of the keys.
  EXPECT_EQ(json.size(), 14u);
  EXPECT_TRUE(json.at("customer_context").is_null());
  EXPECT_TRUE(json.at("output_binding_reference").is_null());
  EXPECT_EQ(json.at("status"), "legacy_identity_unverified");
}

TEST(DeviceRuntimeDescriptor, AsRevokedIsTheNextGenerationWithAllElseKept) {
  const DeviceRuntimeDescriptor descriptor(sampleFields());
  const DeviceRuntimeDescriptor revoked = descriptor.asRevoked();
  EXPECT_EQ(revoked.generation(), 4);
  EXPECT_EQ(revoked.status(), DeviceRuntimeStatus::revoked);
  // Built from the sample with just the two expected changes, so a field that asRevoked lost or
  // altered would show up in the comparison of the whole Fields.
  auto expected = sampleFields();
  expected.generation = 4;
  expected.status = DeviceRuntimeStatus::revoked;
  EXPECT_EQ(revoked.fields(), expected);
  // The digest covers generation and status, so a manifest reference to generation 3 cannot pass
  // for one to generation 4.
  EXPECT_NE(descriptorSha256(revoked), descriptorSha256(descriptor));

  auto last = sampleFields();
  // Adding one to this value would be signed overflow, which is undefined in C++, so the refusal
  // has to come before the addition.
  last.generation = std::numeric_limits<std::int64_t>::max();
  EXPECT_THROW(DeviceRuntimeDescriptor(last).asRevoked(), StateError);
}

// Runs all four statuses with and without a customer, eight cases in all. Each status accepts
// exactly one of the two: legacy only without a customer, the other three only with one. Revoking
// therefore doesn't free a descriptor from needing its customer.
TEST(DeviceRuntimeDescriptor, StatusDecidesWhetherACustomerIsRequired) {
  struct Case {
    DeviceRuntimeStatus status;
    bool withCustomer;
    std::string failure;
  };
  const std::string required = "argument : Verified customer context is required for this status";
  const std::vector<Case> cases = {
      {DeviceRuntimeStatus::active, true, "accepted"},
      {DeviceRuntimeStatus::active, false, required},
      {DeviceRuntimeStatus::faulted, true, "accepted"},
      {DeviceRuntimeStatus::faulted, false, required},
      {DeviceRuntimeStatus::revoked, true, "accepted"},
      {DeviceRuntimeStatus::revoked, false, required},
      {DeviceRuntimeStatus::legacyIdentityUnverified, false, "accepted"},
      {DeviceRuntimeStatus::legacyIdentityUnverified, true,
       "argument : Legacy identity must not claim verified customer context"},
  };
  for (const auto& c : cases) {
    auto fields = sampleFields();
    fields.status = c.status;
    if (!c.withCustomer) fields.customerContext.reset();
    // The variable needs its name: DeviceRuntimeDescriptor(fields); would be parsed as the
    // declaration of a new variable called fields, not as a construction from the captured one.
    EXPECT_EQ(failureOf([&] { DeviceRuntimeDescriptor descriptor(fields); }), c.failure)
        << deviceRuntimeStatusText(c.status) << " " << c.withCustomer;
  }
}

// Starts from a descriptor that breaks every rule and mends one at a time:
// each step shows the next rule in the order the constructor checks them.
TEST(DeviceRuntimeDescriptor, ChecksItsRulesInOrder) {
  // All faults are present from the start, and an earlier one hides those behind it. The schema
  // version 2, for example, is set first but reported only at the tenth step, after the eight ids
  // and display values and the binding reference are mended.
  auto fields = sampleFields();
  fields.schemaVersion = 2;
  fields.hostId = "";
  fields.deviceId = "dev a";
  fields.zoneId = "_zone";
  fields.deviceName = " Bar";
  fields.zoneName = "Main\n";
  fields.branchId = "branch/1";
  // UTF-8 for U+3000, a space outside ASCII. The name isn't empty as bytes, so refusing it takes a
  // trim that knows Unicode white space.
  fields.branchName = "\xE3\x80\x80";
  fields.platform = "";
  fields.outputBindingReference = "";
  // Conflicts with the customer that the sample still carries. The last step mends it by changing
  // the status, not by removing the customer.
  fields.status = DeviceRuntimeStatus::legacyIdentityUnverified;

  struct Step {
    std::string failure;
    std::function<void(DeviceRuntimeDescriptor::Fields&)> mend;
  };
  const std::vector<Step> steps = {
      {"format: host_id must be a safe opaque identifier", [](auto& f) { f.hostId = "host-1"; }},
      {"format: device_id must be a safe opaque identifier", [](auto& f) { f.deviceId = "dev-a"; }},
      {"format: zone_id must be a safe opaque identifier", [](auto& f) { f.zoneId = "zone-1"; }},
      {"argument device_name: must be a non-empty trimmed value", [](auto& f) { f.deviceName = "Bar"; }},
      {"argument zone_name: must be a non-empty trimmed value", [](auto& f) { f.zoneName = "Main"; }},
      {"format: branch_id must be a safe opaque identifier", [](auto& f) { f.branchId = "branch-1"; }},
      {"argument branch_name: must be a non-empty trimmed value", [](auto& f) { f.branchName = "D1"; }},
      {"argument platform: must be a non-empty trimmed value", [](auto& f) { f.platform = "windows"; }},
      {"format: output_binding_reference must be a safe opaque identifier",
       [](auto& f) { f.outputBindingReference = "dev-a"; }},
      {"argument : Unsupported descriptor schema or generation", [](auto& f) { f.schemaVersion = 1; }},
      {"argument : Legacy identity must not claim verified customer context",
       [](auto& f) { f.status = DeviceRuntimeStatus::active; }},
  };
  // The failure is checked before the mend, so each step sees its own fault and those of later
  // steps. A rule moved to another place in the constructor makes at least two steps fail.
  for (const auto& step : steps) {
    EXPECT_EQ(failureOf([&] { DeviceRuntimeDescriptor descriptor(fields); }), step.failure);
    step.mend(fields);
  }
  EXPECT_EQ(failureOf([&] { DeviceRuntimeDescriptor descriptor(fields); }), "accepted");
  // Generation and schema version share one message. The steps broke only the schema version, so
  // the generation's lower bound needs this check of its own.
  fields.generation = 0;
  EXPECT_EQ(failureOf([&] { DeviceRuntimeDescriptor descriptor(fields); }),
            "argument : Unsupported descriptor schema or generation");
}

// Shows where the reader stops and the constructor takes over. Schema version 0 is refused by the
// reader as not positive, while 2 has the right shape and fails only at the constructor's rule. In
// the same way a platform of one space is a non-empty string to the reader, but not a trimmed
// value to the constructor.
TEST(DeviceRuntimeDescriptor, ReaderRefusesWhatBreaksAFieldOrARule) {
  struct Case {
    const char* label;
    std::function<void(Json&)> change;
    std::string failure;
  };
  // An unknown key is refused even when its value is null, and 3.0 is refused as a generation
  // although it equals 3, since the JSON number has to be an integer.
  const std::vector<Case> cases = {
      {"no object", [](Json& d) { d = "descriptor"; }, "format: device_descriptor must be an object"},
      {"extra key", [](Json& d) { d["note"] = nullptr; }, "format: device_descriptor has unexpected or missing fields"},
      {"missing key", [](Json& d) { d.erase("output_binding_reference"); },
       "format: device_descriptor has unexpected or missing fields"},
      {"binding as number, before other fields",
       [](Json& d) {
         // Two faults at once fix the order: the binding's type is reported although
         // schema_version is wrong too.
         d["output_binding_reference"] = 5;
         d["schema_version"] = 0;
       },
       "format: device_descriptor.output_binding_reference is invalid"},
      {"binding empty", [](Json& d) { d["output_binding_reference"] = ""; },
       "format: output_binding_reference must be a safe opaque identifier"},
      {"schema zero", [](Json& d) { d["schema_version"] = 0; },
       "format: device_descriptor.schema_version must be a positive integer"},
      {"generation as float", [](Json& d) { d["generation"] = 3.0; },
       "format: device_descriptor.generation must be a positive integer"},
      {"texts in order", [](Json& d) {
         // Again two faults, so that the expected message proves zone_id is read before platform.
         d["zone_id"] = 1;
         d["platform"] = "";
       },
       "format: device_descriptor.zone_id must be a non-empty string"},
      {"blank platform passes the reader", [](Json& d) { d["platform"] = " "; },
       "argument platform: must be a non-empty trimmed value"},
      {"customer not an object", [](Json& d) { d["customer_context"] = "cust-7"; },
       "format: customer_context must be an object"},
      {"namespace with missing id", [](Json& d) { d["namespace_references"].erase("consent_store_id"); },
       "format: namespace_references has unexpected or missing fields"},
      {"namespace with empty id", [](Json& d) { d["namespace_references"]["support_store_id"] = ""; },
       "format: namespace_references.support_store_id must be a non-empty string"},
      {"namespace with unsafe id", [](Json& d) { d["namespace_references"]["schedule_store_id"] = "a b"; },
       "format: schedule_store_id must be a safe opaque identifier"},
      {"unknown status", [](Json& d) { d["status"] = "Active"; }, "format: device status is invalid"},
      {"status null", [](Json& d) { d["status"] = nullptr; }, "format: device status is invalid"},
      {"schema 2", [](Json& d) { d["schema_version"] = 2; },
       "argument : Unsupported descriptor schema or generation"},
      {"active without customer", [](Json& d) { d["customer_context"] = nullptr; },
       "argument : Verified customer context is required for this status"},
      {"legacy with customer", [](Json& d) { d["status"] = "legacy_identity_unverified"; },
       "argument : Legacy identity must not claim verified customer context"},
  };
  for (const auto& c : cases) {
    // Parsed afresh for each case, because the change edits the document in place and would
    // otherwise leak into the next case.
    Json document = parseStrictJson(kDescriptorText);
    c.change(document);
    EXPECT_EQ(failureOf([&] { DeviceRuntimeDescriptor::fromJson(document); }), c.failure) << c.label;
  }
}

TEST(DeviceNamespaceReferences, GivesANewPlayerItsStoreIds) {
  const auto ids = DeviceNamespaceReferences::forNewDevice("dev-a");
  // The constructor takes six strings in a row, so two swapped arguments would still compile. This
  // comparison and the JSON below tie each suffix to its place and its key.
  EXPECT_EQ(ids, DeviceNamespaceReferences("dev-a.credential", "dev-a.schedule", "dev-a.downloads", "dev-a.reports",
                                           "dev-a.support", "dev-a.consent"));
  EXPECT_EQ(canonicalJson(ids.toJson()),
            "{\"consent_store_id\":\"dev-a.consent\",\"credential_key_id\":\"dev-a.credential\","
            "\"download_registry_id\":\"dev-a.downloads\",\"reporting_queue_id\":\"dev-a.reports\","
            "\"schedule_store_id\":\"dev-a.schedule\",\"support_store_id\":\"dev-a.support\"}");
}

// ".credential" is the longest suffix: an id of 118 characters or more is a
// valid player id that cannot receive the store ids.
TEST(DeviceNamespaceReferences, LongPlayerIdsLeaveNoRoomForTheStoreIds) {
  struct Case {
    std::size_t length;
    std::string failure;
  };
  const std::string tooLong = "format: credential_key_id must be a safe opaque identifier";
  // The suffix has 11 characters: 117 + 11 = 128 still fits, 118 + 11 = 129 does not. At 129 the
  // player id itself is too long, yet the failure still names credential_key_id, the first store
  // id, and not device_id.
  const std::vector<Case> cases = {
      {1, "accepted"}, {117, "accepted"}, {118, tooLong}, {128, tooLong}, {129, tooLong},
  };
  for (const auto& c : cases) {
    const std::string id(c.length, 'd');
    EXPECT_EQ(failureOf([&] { DeviceNamespaceReferences::forNewDevice(id); }), c.failure) << c.length;
  }
  EXPECT_EQ(DeviceNamespaceReferences::forNewDevice(std::string(117, 'd')).credentialKeyId().size(), 128u);
}

TEST(DeviceNamespaceReferences, NamesEachIdByItsKey) {
  const std::vector<std::pair<int, std::string>> cases = {
      {0, "credential_key_id"}, {1, "schedule_store_id"}, {2, "download_registry_id"},
      {3, "reporting_queue_id"}, {4, "support_store_id"},  {5, "consent_store_id"},
  };
  // Spoils one position at a time and leaves the other five valid, so the key in the message must
  // belong to that argument. A constructor that checked an id under its neighbour's key would fail
  // here.
  for (const auto& [position, key] : cases) {
    std::vector<std::string> ids(6, "ok");
    ids[static_cast<std::size_t>(position)] = "not ok";
    EXPECT_EQ(failureOf([&] { DeviceNamespaceReferences(ids[0], ids[1], ids[2], ids[3], ids[4], ids[5]); }),
              "format: " + key + " must be a safe opaque identifier");
  }
}

}  // namespace
}  // namespace yosk::playback_host
