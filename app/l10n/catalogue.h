#pragma once
// The text catalogues of en.json and vi.json, compiled in.
#include <string_view>

namespace yosk::l10n {

std::string_view englishCatalogue();
std::string_view vietnameseCatalogue();

}  // namespace yosk::l10n
