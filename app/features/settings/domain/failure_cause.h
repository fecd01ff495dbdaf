#pragma once
// The cause part of a settings failure's text form: the error's message,
// or "none".
#include <exception>
#include <string>

namespace yosk::settings {

std::string failureCauseText(const std::exception_ptr& cause);

}  // namespace yosk::settings
