/*
 * Builds the failure's message in the base initialiser, which runs before the members', so the
 * cause has not been moved away when its text is taken.
 */
#include "features/settings/domain/crossfade_setting.h"

#include <string>

#include "features/settings/domain/failure_cause.h"

namespace yosk::settings {

CrossfadePreferenceFailure::CrossfadePreferenceFailure(bool attempted, std::exception_ptr cause)
    : std::runtime_error(std::string("CrossfadePreferenceFailure(attempted: ") + (attempted ? "true" : "false") +
                         ", cause: " + failureCauseText(cause) + ")"),
      attempted_(attempted),
      cause_(std::move(cause)) {}

}  // namespace yosk::settings
