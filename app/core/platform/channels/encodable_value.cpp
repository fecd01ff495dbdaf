#include "core/platform/channels/encodable_value.h"

namespace yosk::channels {

const EncodableValue* EncodableValue::find(const std::string& key) const {
  const auto* map = getIf<EncodableMap>();
  if (!map) return nullptr;
  for (const auto& [k, v] : *map) {
    if (const auto* text = k.getIf<std::string>(); text && *text == key) return &v;
  }
  return nullptr;
}

}  // namespace yosk::channels
