/*
 * Checks the prefix first, then hands the remainder to the sink-name rule.
 */
#include "quenza_platform_interface/endpoint_id.h"

namespace yosk::quenza {

bool isExactEndpointId(std::string_view id) {
  return id.starts_with(kEndpointPrefix) && isRoutablePulseSinkName(id.substr(kEndpointPrefix.size()));
}

}  // namespace yosk::quenza
