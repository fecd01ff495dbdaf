#pragma once
// Closed-enum reading for the service API's proto3 messages.
//
// The service API treats every enum as closed: a number the schema does not
// know is not stored in the field. A singular enum field then reads as its
// zero value, an unknown element of a repeated enum field is left out, and the
// number survives only among the message's unknown fields (so re-encoding the
// message still carries it). Stock proto3 C++ keeps such numbers in the field,
// so every decoded message goes through normalizeClosedEnums, nested messages
// and map values included. decodeMessage does both steps.
#include <string_view>

#include <google/protobuf/message.h>

#include "core/utils/errors.h"

namespace yosk::music::v1 {

// Moves unknown enum numbers of `message` and of every message inside it into
// the unknown fields of the message that holds them.
void normalizeClosedEnums(google::protobuf::Message& message);

// Replaces the contents of `message` with the decoded `bytes`, normalised.
// Throws FormatError when the bytes are not a valid encoding; `message` is
// then left cleared, so no partial message reaches the caller.
void decodeInto(google::protobuf::Message& message, std::string_view bytes);

template <class M>
M decodeMessage(std::string_view bytes) {
  M message;
  decodeInto(message, bytes);
  return message;
}

}  // namespace yosk::music::v1
