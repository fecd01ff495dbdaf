#pragma once
// JSON texts in one canonical form, for files whose bytes are compared or
// digested: only the quotation mark, the backslash and the control
// characters are escaped (\b \t \n \f \r, others as \u00xx).
#include <string>
#include <string_view>

namespace yosk::utils {

void appendJsonString(std::string& out, std::string_view text);

}  // namespace yosk::utils
