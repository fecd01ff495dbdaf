#include "quenza_platform_interface/endpoint_id.h"

namespace yosk::quenza {

bool isExactEndpointId(std::string_view id) {
  // Sink names as PulseAudio and PipeWire make them: letters, digits and . _ : -
  if (id.substr(0, kEndpointPrefix.size()) != kEndpointPrefix) return false;
  std::string_view sink = id.substr(kEndpointPrefix.size());
  if (sink.empty() || sink.size() > 255) return false;
  for (char c : sink) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '_' || c == ':' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace yosk::quenza
