#pragma once
// What the sign-in screen shows for a state, in the screen's language. The
// state's own error text is never shown, except that "zoneFull" adds the
// full-zone line to the name form.
#include <string>
#include <vector>

#include "core/i18n/app_localizations.h"
#include "features/pairing/domain/login_state.h"

namespace yosk::pairing {

enum class LoginBody { signInForm, spinner, branchChoice, zoneChoice, nameForm, failure };

struct LoginChoiceView {
  std::string id;
  std::string label;
  bool operator==(const LoginChoiceView&) const = default;
};

struct LoginScreenView {
  std::string title;
  LoginBody body = LoginBody::signInForm;
  // The spinner's, the choice's heading or the failure's text.
  std::string bodyText;
  std::vector<LoginChoiceView> choices;
  // Name form: the line under the field (empty unless the zone is full) and
  // whether "Choose another zone" shows.
  std::string zoneFullText;
  bool showChooseAnotherZone = false;
  std::string pairingCodeLink;
  bool operator==(const LoginScreenView&) const = default;
};

inline constexpr const char* kPairingRoute = "/pairing";

LoginScreenView presentLoginScreen(const LoginState& state, const i18n::AppLocalizations& l10n);

// "Register this device" is enabled only for a name that is not blank.
bool canRegisterName(const std::string& typedName);

}  // namespace yosk::pairing
