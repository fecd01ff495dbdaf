// Every answer the service sends (the response type of each call), decoded
// with the closed-enum pass: the first byte picks the type, the rest is the
// message. A message that decodes holds no enum number its schema does not
// know, anywhere inside it, and its encoding decodes again.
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
#include "gen/service_descriptors.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

const std::vector<const Descriptor*>& responseTypes() {
  static const auto types = [] {
    // Refused strings are logged by protobuf itself; the harness needs no log.
    google::protobuf::SetLogHandler(nullptr);
    std::vector<const Descriptor*> all;
    for (const auto& method : yosk::music::v1::allMethods()) all.push_back(method.responseDescriptor());
    std::sort(all.begin(), all.end(), [](auto* a, auto* b) { return a->full_name() < b->full_name(); });
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
  }();
  return types;
}

bool known(const FieldDescriptor* field, int value) { return field->enum_type()->FindValueByNumber(value) != nullptr; }

void requireClosed(const Message& message) {
  const auto* reflection = message.GetReflection();
  std::vector<const FieldDescriptor*> fields;
  reflection->ListFields(message, &fields);
  for (const auto* field : fields) {
    if (field->cpp_type() == FieldDescriptor::CPPTYPE_ENUM) {
      if (field->is_repeated()) {
        for (int i = 0; i < reflection->FieldSize(message, field); ++i) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto& types = responseTypes();
  const Descriptor* type = types[data[0] % types.size()];
  const std::unique_ptr<Message> message(
      google::protobuf::MessageFactory::generated_factory()->GetPrototype(type)->New());
  try {
    yosk::music::v1::decodeInto(*message, std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  } catch (const yosk::FormatError&) {
    return 0;
  }
  requireClosed(*message);
  const std::unique_ptr<Message> again(message->New());
  yosk::music::v1::decodeInto(*again, message->SerializeAsString());
  requireClosed(*again);
  return 0;
}
