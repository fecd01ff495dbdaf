// The activation record a second start reads from the owner's file, as the
// bytes its read returned. A record is accepted only when it is exactly the
// one an owner would publish for the token it yields; and any token survives
// the owner's writing and the reader's reading unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/single_instance_guard.h"

namespace h = yosk::host;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto token = h::decodeActivationRecord(data, size);
  if (token) {
    const h::ActivationBytes again = h::encodeActivationRecord(*token);
    if (size != again.size() || std::memcmp(data, again.data(), size) != 0) std::abort();
  }
  if (size >= h::kActivationTokenSize) {
    h::ActivationToken chosen;
    std::memcpy(chosen.data(), data, chosen.size());
    const h::ActivationBytes record = h::encodeActivationRecord(chosen);
    const auto read = h::decodeActivationRecord(record.data(), record.size());
    if (!read || *read != chosen) std::abort();
    // Every shorter read of the same record is refused.
    const std::size_t cut = data[size - 1] % record.size();
    if (h::decodeActivationRecord(record.data(), cut)) std::abort();
  }
  return 0;
}
