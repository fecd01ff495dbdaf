#pragma once
// The cache's JSON files (the index, the vault entry) write texts in one
// canonical form: only the quotation mark, the backslash and the control
// characters are escaped.
#include <string>
#include <string_view>

namespace yosk::player::cache {

void appendJsonString(std::string& out, std::string_view text);

}  // namespace yosk::player::cache
