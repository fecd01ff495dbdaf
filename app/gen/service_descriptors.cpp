/*
 * Expands the call table once into a function-local static vector, then answers path lookups by
 * scanning it, so returned pointers stay valid while the program runs.
 */
#include "gen/service_descriptors.h"

namespace yosk::music::v1 {

const std::vector<MethodInfo>& allMethods() {
#define YOSK_V1_LIST_CALL(Service, Call, lower, kind) Service::Call.info,
  static const std::vector<MethodInfo> methods{YOSK_V1_ALL_CALLS(YOSK_V1_LIST_CALL)};
#undef YOSK_V1_LIST_CALL
  return methods;
}

const MethodInfo* findMethod(std::string_view path) {
  for (const MethodInfo& method : allMethods()) {
    if (method.path == path) return &method;
  }
  return nullptr;
}

}  // namespace yosk::music::v1
