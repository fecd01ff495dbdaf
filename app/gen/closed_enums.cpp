/*
 * Walks a message by reflection and moves enum numbers the schema lacks out of their fields into
 * the unknown fields of the same message. A cached check per message type prunes branches that
 * hold no enum at any depth. Decoding parses first and normalises second, so callers get either a
 * fully normalised message or an exception.
 */
#include "gen/closed_enums.h"

#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/unknown_field_set.h>

namespace yosk::music::v1 {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

// The set is never shrunk, so a type reached twice is searched once. That ends recursion on
// self-referring types, and a false here is harmless because an enum found on the first visit
// already returned true all the way up.
bool computeMayHoldEnums(const Descriptor* type, std::unordered_set<const Descriptor*>& visiting) {
  // A type met again on the current path adds nothing its first visit does not.
  if (!visiting.insert(type).second) return false;
  for (int i = 0; i < type->field_count(); ++i) {
    const FieldDescriptor* field = type->field(i);
    if (field->cpp_type() == FieldDescriptor::CPPTYPE_ENUM) return true;
    if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE &&
        computeMayHoldEnums(field->message_type(), visiting)) {
      return true;
    }
  }
  return false;
}

// Whether a message type holds an enum field anywhere below it; lets the pass
// skip whole subtrees (track lists, log batches) that cannot need it.
bool mayHoldEnums(const Descriptor* type) {
  // The cache is shared by all threads, so the lock covers both lookup and insertion. Descriptor
  // pointers serve as keys because a descriptor stays at one address for as long as its pool
  // lives.
  static std::mutex mutex;
  static std::unordered_map<const Descriptor*, bool> cache;
  std::lock_guard lock(mutex);
  if (auto it = cache.find(type); it != cache.end()) return it->second;
  std::unordered_set<const Descriptor*> visiting;
  const bool result = computeMayHoldEnums(type, visiting);
  // Only the type asked for is cached: a nested result may have been cut short by the visiting set
  // and would not be a full answer.
  cache.emplace(type, result);
  return result;
}

void keepAsUnknown(const Reflection* reflection, Message& message, int number, int value) {
  // Enum numbers are int32 varints: negatives are sign-extended to 64 bits.
  reflection->MutableUnknownFields(&message)->AddVarint(
      number, static_cast<std::uint64_t>(static_cast<std::int64_t>(value)));
}

void normalize(Message& message) {
  const Descriptor* type = message.GetDescriptor();
  if (!mayHoldEnums(type)) return;
  const Reflection* reflection = message.GetReflection();
  for (int i = 0; i < type->field_count(); ++i) {
    const FieldDescriptor* field = type->field(i);
    if (field->cpp_type() == FieldDescriptor::CPPTYPE_ENUM) {
      const auto* enumType = field->enum_type();
      if (field->is_repeated()) {
        const int size = reflection->FieldSize(message, field);
        // Compacts in place: kept is the next free slot and never passes j, so no unread element
        // is overwritten. For 1, 9, 3 with 9 unknown, 3 moves to slot 1 and one trailing element
        // is removed.
        int kept = 0;
        for (int j = 0; j < size; ++j) {
          const int value = reflection->GetRepeatedEnumValue(message, field, j);
          if (enumType->FindValueByNumber(value) == nullptr) {
            keepAsUnknown(reflection, message, field->number(), value);
            continue;
          }
          if (kept != j) reflection->SetRepeatedEnumValue(&message, field, kept, value);
          ++kept;
        }
        for (int j = kept; j < size; ++j) reflection->RemoveLast(&message, field);
      } else {
        const int value = reflection->GetEnumValue(message, field);
        if (enumType->FindValueByNumber(value) == nullptr) {
          keepAsUnknown(reflection, message, field->number(), value);
          // Clearing, rather than storing zero, also drops the field's presence where it has one.
          // The value was read beforehand, so the number is not lost.
          reflection->ClearField(&message, field);
        }
      }
    } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      if (!mayHoldEnums(field->message_type())) continue;
      // Reflection shows a map field as repeated entry messages, so map values are reached through
      // this branch.
      if (field->is_repeated()) {
        const int size = reflection->FieldSize(message, field);
        for (int j = 0; j < size; ++j) {
          normalize(*reflection->MutableRepeatedMessage(&message, field, j));
        }
      } else if (reflection->HasField(message, field)) {
        normalize(*reflection->MutableMessage(&message, field));
      }
    }
  }
}

}  // namespace

void normalizeClosedEnums(Message& message) { normalize(message); }

void decodeInto(Message& message, std::string_view bytes) {
  // ParseFromArray takes an int length, so larger input is refused before the cast could wrap.
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX) ||
      !message.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
    message.Clear();
    throw FormatError("Malformed " + std::string(message.GetDescriptor()->name()) + " bytes");
  }
  normalize(message);
}

}  // namespace yosk::music::v1
