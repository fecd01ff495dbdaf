/*
 * Puts the flag and cause into the message before cause_ takes the pointer over; false with a null
 * cause ends in "(attempted: false, cause: none)".
 */
#include "features/settings/domain/os_autostart.h"

#include <string>

#include "features/settings/domain/failure_cause.h"

namespace yosk::settings {

OsAutostartFailure::OsAutostartFailure(bool attempted, std::exception_ptr cause)
    : std::runtime_error(std::string("OsAutostartFailure(attempted: ") + (attempted ? "true" : "false") +
                         ", cause: " + failureCauseText(cause) + ")"),
      attempted_(attempted),
      cause_(std::move(cause)) {}

}  // namespace yosk::settings
