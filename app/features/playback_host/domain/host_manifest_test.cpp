/*
 * Pins the JSON form of the host manifest and the errors its value types raise. A valid set of
 * fields and a fixed canonical text describe the same manifest, so the writer is checked against
 * the text and the reader against the fields. The refusal tests start from that valid state,
 * change it, and compare the error with an expected string made of its kind, argument name and
 * message. A change to the sample fields therefore has to be made in the text as well, and a
 * reworded error message breaks the tables.
 */
#include "features/playback_host/domain/host_manifest.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/utils/errors.h"
#include "features/playback_host/domain/canonical_json.h"

namespace yosk::playback_host {
namespace {

using Json = nlohmann::json;

// Parentheses matter here: this is the count-and-character constructor, giving 64 letters a, the
// length of a SHA-256 digest in hex. It has to equal the sha256 of dev-b in the text below.
const std::string kDigestA(64, 'a');
const std::string kDigestB = "63ffeebad2c297d8414334ebd88f4a335aa800f25688c7adb6a9510ab84c004d";

// Written by an independent canonical writer (Python, keys in UTF-16 order).
const std::string kManifestText =
    "{\"binding_references\":[{\"binding_id\":\"dev-a\",\"device_id\":\"dev-a\"}],\"customer_context\":{"
    "\"customer_id\":\"cust-7\",\"customer_name\":\"Qu\xC3\xA1n C\xC3\xA0 Ph\xC3\xAA\",\"verified_at_unix_"
    "milliseconds\":1767225600000},\"descriptor_references\":[{\"device_id\":\"dev-b\",\"generation\":2,\"sha256\":"
    "\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"},{\"device_id\":\"dev-a\",\"generation\":3,"
    "\"sha256\":\"63ffeebad2c297d8414334ebd88f4a335aa800f25688c7adb6a9510ab84c004d\"}],\"generation\":5,\"host_id\":"
    "\"host-1\",\"pending_removal_device_id\":\"dev-a\",\"schema_version\":1,\"selected_device_id\":\"dev-b\","
    "\"setup_operation_references\":[{\"operation_id\":\"op-2\"},{\"operation_id\":\"op-1\"}],\"usage_mode\":"
    "\"multi\"}";

VerifiedCustomerContext customer() {
  return VerifiedCustomerContext("cust-7", "Qu\xC3\xA1n C\xC3\xA0 Ph\xC3\xAA", 1767225600000);
}

// The fields that kManifestText spells out. The schema version is left at its default, which must
// be 1 to match the text. The lists are deliberately not in sorted order (dev-b before dev-a, op-2
// before op-1), so the comparison also shows that arrays keep their order while object keys are
// sorted. The pending removal names a referenced device other than the selected one.
HostManifest::Fields sampleFields() {
  return {
      .generation = 5,
      .hostId = "host-1",
      .customerContext = customer(),
      .usageMode = UsageMode::multi,
      .selectedDeviceId = "dev-b",
      .pendingRemovalDeviceId = "dev-a",
      .descriptorReferences = {DeviceDescriptorReference("dev-b", 2, kDigestA),
                               DeviceDescriptorReference("dev-a", 3, kDigestB)},
      .setupOperationReferences = {SetupOperationReference("op-2"), SetupOperationReference("op-1")},
      .bindingReferences = {HostBindingReference("dev-a", "dev-a")},
  };
}

// Goes through text and not just through the Json value, so the canonical writer and the strict
// parser take part in each round trip.
HostManifest roundTrip(const HostManifest& manifest) {
  return HostManifest::fromJson(parseStrictJson(canonicalJson(manifest.toJson())));
}

// The message of the error `call` raises, prefixed with its kind.
std::string failureOf(const std::function<void()>& call) {
  // Only the two expected error types are turned into text. Another exception leaves this function
  // and fails the calling test.
  try {
    call();
    return "accepted";
  } catch (const FormatError& e) {
    return std::string("format: ") + e.what();
  } catch (const ArgumentError& e) {
    // An ArgumentError without a name yields "argument : " followed by the message, which is the
    // form the manifest-wide rules have in the tables below.
    return "argument " + e.name() + ": " + e.what();
  }
}

TEST(HostManifest, WritesTheCanonicalDocument) {
  const HostManifest manifest(sampleFields());
  // Byte-for-byte comparison: key order, spacing and escaping all count.
  EXPECT_EQ(canonicalJson(manifest.toJson()), kManifestText);

  // The file reads key by key in this order.
  const Json document = parseStrictJson(kManifestText);
  std::vector<std::string> keys;
  // Walks the top-level keys without a parser. The position starts on the quote after the opening
  // brace. For binding_references, 18 characters long, the closing quote is at 20, the value
  // starts at 22 and is 44 characters long, and skipping the comma lands on the next key's quote
  // at 67. This works only while re-serialising a value gives the same length as in the text.
  // After the last value the step skips the closing brace, so the position equals the size and the
  // loop ends.
  for (std::size_t at = 1; at < kManifestText.size();) {
    const std::size_t end = kManifestText.find('"', at + 1);
    const std::string key = kManifestText.substr(at + 1, end - at - 1);
    keys.push_back(key);
    at = end + 2 + canonicalJson(document.at(key)).size() + 1;
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"binding_references", "customer_context", "descriptor_references",
                                            "generation", "host_id", "pending_removal_device_id", "schema_version",
                                            "selected_device_id", "setup_operation_references", "usage_mode"}));
}

TEST(HostManifest, ReadsBackEqual) {
  // With no descriptor references, the selection, the pending removal and the bindings must go
  // too, or the constructor would refuse the fields.
  auto empty = sampleFields();
  empty.usageMode = UsageMode::single;
  empty.selectedDeviceId.reset();
  empty.pendingRemovalDeviceId.reset();
  empty.descriptorReferences.clear();
  empty.setupOperationReferences.clear();
  empty.bindingReferences.clear();
  // Keeps both descriptor references and the selection, and drops only the pending removal and the
  // bindings.
  auto selectedOnly = sampleFields();
  selectedOnly.pendingRemovalDeviceId.reset();
  selectedOnly.bindingReferences.clear();
  for (const auto& fields : {sampleFields(), empty, selectedOnly}) {
    const HostManifest manifest(fields);
    EXPECT_EQ(roundTrip(manifest), manifest) << canonicalJson(manifest.toJson());
    // Compares the fields directly too, so the check does not rest on the manifest's own equality
    // alone.
    EXPECT_EQ(roundTrip(manifest).fields(), fields);
  }
  // Reads the independently written text, which a mistake shared by this program's writer and
  // reader could not satisfy.
  EXPECT_EQ(HostManifest::fromJson(parseStrictJson(kManifestText)), HostManifest(sampleFields()));
}

TEST(HostManifest, AbsentIdsAreWrittenAsNull) {
  auto fields = sampleFields();
  fields.pendingRemovalDeviceId.reset();
  fields.bindingReferences.clear();
  const Json json = HostManifest(fields).toJson();
  // An absent id keeps its key with a null value, so the document still has all ten keys.
  EXPECT_EQ(json.size(), 10u);
  EXPECT_TRUE(json.at("pending_removal_device_id").is_null());
}

TEST(HostManifest, ReaderTakesAMissingPendingRemovalAsNull) {
  auto fields = sampleFields();
  fields.pendingRemovalDeviceId.reset();
  Json document = HostManifest(fields).toJson();
  // This key may be missing, unlike selected_device_id, whose absence is refused in the table
  // below. The binding of dev-a stays, which shows that a binding does not need a pending removal.
  document.erase("pending_removal_device_id");
  EXPECT_EQ(HostManifest::fromJson(document), HostManifest(fields));
}

TEST(HostManifest, ReaderRefusesWhatBreaksAFieldOrAnInvariant) {
  struct Case {
    const char* label;
    std::function<void(Json&)> change;
    std::string failure;
  };
  // Most cases break one field and give a format error. An empty host id is caught while reading,
  // with the path host_manifest.host_id, whereas "../host" is non-empty and fails the later
  // identifier check, which names only host_id. The padded customer name passes the reader as
  // non-empty and is refused by the VerifiedCustomerContext constructor, hence an argument error.
  // A version of 1.0 is refused because it is a float, although its value is whole. From "schema
  // 2" on, each field is well formed by itself and a rule of the whole manifest fails.
  const std::vector<Case> cases = {
      {"no object", [](Json& d) { d = Json::array(); }, "format: host_manifest must be an object"},
      {"extra key", [](Json& d) { d["note"] = 1; }, "format: host_manifest has unexpected or missing fields"},
      {"no selected_device_id", [](Json& d) { d.erase("selected_device_id"); },
       "format: host_manifest has unexpected or missing fields"},
      {"no binding_references", [](Json& d) { d.erase("binding_references"); },
       "format: host_manifest has unexpected or missing fields"},
      {"schema as float", [](Json& d) { d["schema_version"] = 1.0; },
       "format: host_manifest.schema_version must be a positive integer"},
      {"generation zero", [](Json& d) { d["generation"] = 0; },
       "format: host_manifest.generation must be a positive integer"},
      {"generation as text", [](Json& d) { d["generation"] = "5"; },
       "format: host_manifest.generation must be a positive integer"},
      {"empty host id", [](Json& d) { d["host_id"] = ""; }, "format: host_manifest.host_id must be a non-empty string"},
      {"unsafe host id", [](Json& d) { d["host_id"] = "../host"; },
       "format: host_id must be a safe opaque identifier"},
      {"customer not an object", [](Json& d) { d["customer_context"] = nullptr; },
       "format: customer_context must be an object"},
      {"customer with extra key", [](Json& d) { d["customer_context"]["x"] = 1; },
       "format: customer_context has unexpected or missing fields"},
      {"customer name blank-padded", [](Json& d) { d["customer_context"]["customer_name"] = "Acme "; },
       "argument customerName: must be a non-empty trimmed value"},
      {"customer time as float", [](Json& d) { d["customer_context"]["verified_at_unix_milliseconds"] = 1.5; },
       "format: customer_context.verified_at_unix_milliseconds must be a positive integer"},
      {"usage mode capitalised", [](Json& d) { d["usage_mode"] = "Single"; },
       "format: usage_mode must be single or multi"},
      {"usage mode null", [](Json& d) { d["usage_mode"] = nullptr; }, "format: usage_mode must be single or multi"},
      {"selected empty", [](Json& d) { d["selected_device_id"] = ""; },
       "format: host_manifest.selected_device_id must be null or non-empty"},
      {"selected number", [](Json& d) { d["selected_device_id"] = 1; },
       "format: host_manifest.selected_device_id must be null or non-empty"},
      {"pending empty", [](Json& d) { d["pending_removal_device_id"] = ""; },
       "format: host_manifest.pending_removal_device_id must be null or non-empty"},
      {"references not a list", [](Json& d) { d["descriptor_references"] = Json::object(); },
       "format: host_manifest.descriptor_references must be an array"},
      {"operations not a list", [](Json& d) { d["setup_operation_references"] = "op-1"; },
       "format: host_manifest.setup_operation_references must be an array"},
      {"reference not an object", [](Json& d) { d["descriptor_references"][0] = "dev-b"; },
       "format: descriptor_ref must be an object"},
      {"reference with extra key", [](Json& d) { d["descriptor_references"][1]["status"] = "active"; },
       "format: descriptor_ref has unexpected or missing fields"},
      {"reference generation zero", [](Json& d) { d["descriptor_references"][0]["generation"] = 0; },
       "format: descriptor_ref.generation must be a positive integer"},
      {"upper-case digest", [](Json& d) { d["descriptor_references"][0]["sha256"] = std::string(64, 'A'); },
       "format: descriptor.sha256 must be a lower-case SHA-256 hex digest"},
      {"unsafe operation id", [](Json& d) { d["setup_operation_references"][0]["operation_id"] = "op 2"; },
       "format: operation_id must be a safe opaque identifier"},
      {"empty operation id", [](Json& d) { d["setup_operation_references"][0]["operation_id"] = ""; },
       "format: setup_operation_ref.operation_id must be a non-empty string"},
      {"binding without binding id", [](Json& d) { d["binding_references"][0].erase("binding_id"); },
       "format: binding_ref has unexpected or missing fields"},
      {"unsafe binding id", [](Json& d) { d["binding_references"][0]["binding_id"] = "a/b"; },
       "format: binding.binding_id must be a safe opaque identifier"},
      {"schema 2", [](Json& d) { d["schema_version"] = 2; },
       "argument : Unsupported manifest schema or generation"},
      {"no players but a selection", [](Json& d) {
         // The pending removal and the bindings are cleared as well, so the selection of dev-b is
         // the only thing left that refers to a missing player.
         d["descriptor_references"] = Json::array();
         d["pending_removal_device_id"] = nullptr;
         d["binding_references"] = Json::array();
       },
       "argument : Descriptor references must have an exact selection and pending removal"},
      {"players but no selection", [](Json& d) { d["selected_device_id"] = nullptr; },
       "argument : Descriptor references must have an exact selection and pending removal"},
      {"selection of another player", [](Json& d) { d["selected_device_id"] = "dev-c"; },
       "argument : Descriptor references must have an exact selection and pending removal"},
      {"removal of another player", [](Json& d) { d["pending_removal_device_id"] = "dev-c"; },
       "argument : Descriptor references must have an exact selection and pending removal"},
      {"two references for one player", [](Json& d) {
         // Both references now name dev-b, so a pending removal of dev-a would be a second fault
         // under the same message; it is set to null to leave the duplicate as the cause. The
         // binding of dev-a is now unknown too, but the selection rule is reported before the
         // binding rule.
         d["descriptor_references"][1]["device_id"] = "dev-b";
         d["pending_removal_device_id"] = nullptr;
       },
       "argument : Descriptor references must have an exact selection and pending removal"},
      {"two bindings for one player",
       [](Json& d) { d["binding_references"].push_back({{"device_id", "dev-a"}, {"binding_id", "other"}}); },
       "argument : Binding references must belong to configured devices"},
      {"binding of an unknown player", [](Json& d) { d["binding_references"][0]["device_id"] = "dev-c"; },
       "argument : Binding references must belong to configured devices"},
  };
  for (const auto& c : cases) {
    // Parsed anew for each case, so one case's change cannot leak into the next.
    Json document = parseStrictJson(kManifestText);
    c.change(document);
    EXPECT_EQ(failureOf([&] { HostManifest::fromJson(document); }), c.failure) << c.label;
  }
}

TEST(HostManifest, ChecksIdentifiersBeforeTheInvariants) {
  struct Case {
    const char* label;
    std::function<void(HostManifest::Fields&)> change;
    std::string failure;
  };
  // Each case breaks two rules at once, and the expected message shows which is reported first.
  // Together they fix the order: host id, selected id, pending id, schema and generation,
  // selection and removal, then bindings. An empty selected id set directly in the fields gets the
  // identifier error, while the same value in a document is refused earlier as "must be null or
  // non-empty".
  const std::vector<Case> cases = {
      {"host id before schema", [](auto& f) { f.hostId = "-host"; f.schemaVersion = 2; },
       "format: host_id must be a safe opaque identifier"},
      {"selected before pending",
       [](auto& f) { f.selectedDeviceId = ""; f.pendingRemovalDeviceId = ""; },
       "format: selected_device_id must be a safe opaque identifier"},
      {"pending id before schema", [](auto& f) { f.pendingRemovalDeviceId = "a b"; f.generation = 0; },
       "format: pending_removal_device_id must be a safe opaque identifier"},
      {"schema before selection", [](auto& f) { f.generation = 0; f.selectedDeviceId.reset(); },
       "argument : Unsupported manifest schema or generation"},
      {"selection before bindings",
       [](auto& f) { f.selectedDeviceId = "dev-c"; f.bindingReferences.push_back(HostBindingReference("x", "y")); },
       "argument : Descriptor references must have an exact selection and pending removal"},
  };
  for (const auto& c : cases) {
    auto fields = sampleFields();
    c.change(fields);
    // The object needs a name: HostManifest(fields); as a statement would declare a new variable
    // called fields instead of building a manifest from the existing one.
    EXPECT_EQ(failureOf([&] { HostManifest manifest(fields); }), c.failure) << c.label;
  }
}

TEST(VerifiedCustomerContext, RefusesUntrimmedNamesAndTimesNotAfterTheEpoch) {
  struct Case {
    std::string name;
    std::int64_t verifiedAt;
    std::string failure;
  };
  const std::string untrimmed = "argument customerName: must be a non-empty trimmed value";
  // Blanks count only at the ends, and they include Unicode ones such as U+00A0 and U+FEFF. The
  // literals are split before "Acme" because A and c are hex digits and would otherwise be taken
  // into the preceding \x escape. For the time, 1 is the smallest accepted value and 0 is already
  // refused.
  const std::vector<Case> cases = {
      {"Acme", 1, "accepted"},
      {"Acme  Caf\xC3\xA9", 1, "accepted"},  // inner blanks stay
      {" Acme", 1, untrimmed},
      {"Acme\t", 1, untrimmed},
      {"\xC2\xA0" "Acme", 1, untrimmed},       // U+00A0
      {"Acme\xE3\x80\x80", 1, untrimmed},      // U+3000
      {"\xEF\xBB\xBF" "Acme", 1, untrimmed},   // U+FEFF
      {"\xE2\x80\xA8", 1, untrimmed},          // U+2028 alone
      {"", 1, untrimmed},
      {"Acme", 0, "argument verifiedAtUnixMilliseconds: must be positive"},
      {"Acme", -1, "argument verifiedAtUnixMilliseconds: must be positive"},
  };
  for (const auto& c : cases) {
    // On failure the name is printed quoted with unprintable bytes escaped, since many of these
    // blanks would be invisible in the log.
    EXPECT_EQ(failureOf([&] { VerifiedCustomerContext("cust-1", c.name, c.verifiedAt); }), c.failure)
        << testing::PrintToString(c.name);
  }
  // All three arguments are bad, and the id is the one reported: it is checked while the members
  // are initialised, before the constructor body looks at the name and the time.
  EXPECT_EQ(failureOf([] { VerifiedCustomerContext("cust 1", " bad", 0); }),
            "format: customer_id must be a safe opaque identifier");
  // Caught by hand because failureOf drops the refused value, which the error carries as text.
  try {
    VerifiedCustomerContext("cust-1", "Acme", -5);
    ADD_FAILURE() << "accepted";
  } catch (const ArgumentError& e) {
    EXPECT_EQ(e.value(), "-5");
  }
}

TEST(DeviceDescriptorReference, RefusesAnythingButALowerCaseDigest) {
  struct Case {
    std::string sha256;
    bool accepted;
  };
  // Lengths 63 and 65 sit on either side of the required 64. The cases built from 63 letters plus
  // one more have the right length, so only the last character can be the reason: upper case,
  // beyond f, or a newline.
  const std::vector<Case> cases = {
      {kDigestB, true},
      {std::string(64, '0'), true},
      {std::string(63, 'a'), false},
      {std::string(65, 'a'), false},
      {std::string(63, 'a') + "A", false},
      {std::string(63, 'a') + "g", false},
      {std::string(63, 'a') + "\n", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failureOf([&] { DeviceDescriptorReference("dev-a", 1, c.sha256); }),
              c.accepted ? "accepted" : "format: descriptor.sha256 must be a lower-case SHA-256 hex digest")
        << c.sha256;
  }
  // The digest is bad in both calls yet is not reported: the generation is checked before it, and
  // the device id before the generation.
  EXPECT_EQ(failureOf([] { DeviceDescriptorReference("dev-a", 0, "bad"); }), "argument generation: must be positive");
  EXPECT_EQ(failureOf([] { DeviceDescriptorReference(".dev", 0, "bad"); }),
            "format: device_id must be a safe opaque identifier");
}

TEST(HostBindingReference, NamesItsFieldsAsBindingFields) {
  // The first argument is the device id and the second the binding id. Both are reported with the
  // prefix "binding.", while DeviceDescriptorReference reports a plain device_id.
  EXPECT_EQ(failureOf([] { HostBindingReference("", "b"); }),
            "format: binding.device_id must be a safe opaque identifier");
  EXPECT_EQ(failureOf([] { HostBindingReference("d", "b\n"); }),
            "format: binding.binding_id must be a safe opaque identifier");
}

}  // namespace
}  // namespace yosk::playback_host
