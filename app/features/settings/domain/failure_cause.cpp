/*
 * Rethrows a held exception to read its message; one not derived from std::exception gives
 * "unknown error".
 */
#include "features/settings/domain/failure_cause.h"

namespace yosk::settings {

std::string failureCauseText(const std::exception_ptr& cause) {
  if (!cause) return "none";
  try {
    std::rethrow_exception(cause);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace yosk::settings
