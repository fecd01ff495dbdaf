// Every answer the service sends (the response type of each call), decoded
// with the closed-enum pass: the first byte picks the type, the rest is the
// message. A message that decodes holds no enum number its schema does not
// know, anywhere inside it, and its encoding decodes again; the reading rules
// of its type take it without failing other than as they say.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/message.h>

#include "core/utils/errors.h"
#include "gen/closed_enums.h"
#include "gen/reading_rules.h"
#include "gen/service_descriptors.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

// The list is built once, on the first call, and shared by later runs. Sorting by full name gives
// it an order that does not hang on how allMethods() lists the calls, so a saved input keeps
// picking the same type while the set of types is unchanged.
const std::vector<const Descriptor*>& responseTypes() {
  static const auto types = [] {
    // Refused strings are logged by protobuf itself; the harness needs no log.
    google::protobuf::SetLogHandler(nullptr);
    std::vector<const Descriptor*> all;
    for (const auto& method : yosk::music::v1::allMethods()) all.push_back(method.responseDescriptor());
    std::sort(all.begin(), all.end(), [](auto* a, auto* b) { return a->full_name() < b->full_name(); });
    // std::unique drops only equal neighbours, which is why the sort comes first. Two calls that
    // answer with the same type then leave one entry, not two.
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
  }();
  return types;
}

// FindValueByNumber returns null for a number the enum does not declare; that null is the whole
// test.
bool known(const FieldDescriptor* field, int value) { return field->enum_type()->FindValueByNumber(value) != nullptr; }

// Walks the message through reflection, depth first, and aborts on the first undeclared enum
// number. ListFields gives only the fields that are present, so an unset enum is not looked at. A
// map field counts as a repeated message field here, so its entries are visited like other
// submessages.
void requireClosed(const Message& message) {
  const auto* reflection = message.GetReflection();
  std::vector<const FieldDescriptor*> fields;
  reflection->ListFields(message, &fields);
  for (const auto* field : fields) {
    if (field->cpp_type() == FieldDescriptor::CPPTYPE_ENUM) {
      if (field->is_repeated()) {
        for (int i = 0; i < reflection->FieldSize(message, field); ++i) {
          // The Value getters return the plain integer. That keeps an undeclared number visible as
          // it was stored, ready for known() to judge.
          if (!known(field, reflection->GetRepeatedEnumValue(message, field, i))) std::abort();
        }
      } else if (!known(field, reflection->GetEnumValue(message, field))) {
        std::abort();
      }
    } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      if (field->is_repeated()) {
        for (int i = 0; i < reflection->FieldSize(message, field); ++i) {
          requireClosed(reflection->GetRepeatedMessage(message, field, i));
        }
      } else {
        requireClosed(reflection->GetMessage(message, field));
      }
    }
  }
}

// The pointer form of dynamic_cast gives null for another type instead of throwing, so each test
// in readingRules() simply falls through unless the message is of that type.
template <class M>
const M* as(const Message& message) {
  return dynamic_cast<const M*>(&message);
}

// Results are thrown away, because what is tested is that the calls return at all. An exception
// that leaves this function is caught nowhere in the harness and ends the run as a failure.
void readingRules(const Message& message) {
  namespace v1 = yosk::music::v1;
  if (const auto* m = as<v1::SubscribeResponse>(message)) (void)v1::isKeepalive(*m);
  if (const auto* m = as<v1::ListBranchesResponse>(message)) {
    (void)v1::offeredBranches(*m);
  }
  if (const auto* m = as<v1::ListZonesResponse>(message)) (void)v1::offeredZones(*m, {});
  if (const auto* m = as<v1::GetCustomerResponse>(message)) (void)v1::isAcceptedCustomer(m->customer(), "customer-1");
  if (const auto* m = as<v1::GetSupportSessionResponse>(message)) (void)v1::sessionOrNull(*m);
  // These four rules may refuse a message by throwing StateError, so only they sit inside the try.
  // The same error from a rule outside it counts as a failure.
  try {
    if (const auto* m = as<v1::RespondSupportSessionResponse>(message)) (void)v1::requireSession(*m);
    if (const auto* m = as<v1::EndSupportSessionResponse>(message)) (void)v1::requireSession(*m);
    if (const auto* m = as<v1::ReconcileSupportSessionResponse>(message)) (void)v1::requireServerTime(*m);
    if (const auto* m = as<v1::PublishCommandResultResponse>(message)) (void)v1::requireResult(*m);
  } catch (const yosk::StateError&) {
  }
  if (const auto* m = as<v1::GetExploreContextResponse>(message)) {
    (void)v1::leadSuggestion(*m);
    (void)v1::timeSlot(*m);
  }
  if (const auto* m = as<v1::GetChannelResponse>(message)) (void)v1::queueTracks(*m);
  if (const auto* m = as<v1::GetScheduleResponse>(message)) {
    const auto kept = v1::keptSchedule(m->schedule());
    (void)v1::isScheduleFor(kept, "device-1");
    // The loop reads the entries of the decoded schedule, not those of kept, so the entry rules
    // also meet whatever keptSchedule() may have left out.
    for (const auto& entry : m->schedule().entries()) {
      (void)v1::slotVolume(entry);
      (void)v1::isWeeklyEntry(entry);
      (void)v1::isSeasonalEntry(entry);
    }
  }
  if (const auto* m = as<v1::GetStationPlaybackResponse>(message)) {
    // blockAt() is called only for a playback that passed the well-formed check. The instant is
    // fixed, so a replayed input gives the same run.
    if (v1::isWellFormedPlayback(m->playback())) {
      (void)v1::blockAt(m->playback(), v1::DateTime(std::chrono::seconds(1'767'603'600)));
    }
  }
  if (const auto* m = as<v1::LoginResponse>(message)) (void)v1::isAcceptedLogin(*m, "ydt_");
  if (const auto* m = as<v1::RefreshResponse>(message)) (void)v1::isAcceptedRefresh(*m, "ydt_");
  if (const auto* m = as<v1::MeResponse>(message)) (void)v1::isAcceptedMe(*m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Without a first byte there is no type to pick, and size - 1 below would wrap round to a huge
  // length.
  if (size == 0) return 0;
  const auto& types = responseTypes();
  // The modulo maps every byte value to a listed type: with 5 types, byte 7 picks index 2.
  const Descriptor* type = types[data[0] % types.size()];
  const std::unique_ptr<Message> message(
      google::protobuf::MessageFactory::generated_factory()->GetPrototype(type)->New());
  // A message the decoder refuses with FormatError is a normal end of the run; other exceptions
  // pass through.
  try {
    yosk::music::v1::decodeInto(*message, std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  } catch (const yosk::FormatError&) {
    return 0;
  }
  requireClosed(*message);
  readingRules(*message);
  const std::unique_ptr<Message> again(message->New());
  // This second decode stands outside the try on purpose of the check: if the decoder refuses the
  // encoding of a message it has just accepted, the FormatError goes uncaught and the run fails.
  yosk::music::v1::decodeInto(*again, message->SerializeAsString());
  requireClosed(*again);
  return 0;
}
