#pragma once
// One report waiting in a durable queue: its sequence number within the
// queue and the report itself, a JSON object whose member order is kept from
// the producer to the file and back.
#include <cstdint>

#include <nlohmann/json.hpp>

namespace yosk::reporting {

using LogPayload = nlohmann::ordered_json;

struct QueuedLog {
  std::int64_t seq = 0;
  LogPayload payload = LogPayload::object();
  bool operator==(const QueuedLog&) const = default;
};

}  // namespace yosk::reporting
