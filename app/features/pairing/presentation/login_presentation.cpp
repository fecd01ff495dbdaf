/*
 * Turns a LoginState and a language into the plain values the sign-in screen draws, keeping
 * nothing between calls. The status picks the body; the lists, the message and the flag are read
 * just for the statuses that show them, so leftovers of an earlier step stay out of the view.
 * canRegisterName is a separate check on the typed name and needs no state.
 */
#include "features/pairing/presentation/login_presentation.h"

namespace yosk::pairing {

LoginScreenView presentLoginScreen(const LoginState& state, const i18n::AppLocalizations& l10n) {
  LoginScreenView view;
  view.title = l10n.text("loginTitle");
  view.pairingCodeLink = l10n.text("loginPairingCodeLink");
  switch (state.status) {
    case LoginStatus::idle:
      view.body = LoginBody::signInForm;
      break;
    case LoginStatus::submitting:
      view.body = LoginBody::spinner;
      view.bodyText = l10n.text("loginSubmitting");
      break;
    case LoginStatus::selectingBranch:
      view.body = LoginBody::branchChoice;
      view.bodyText = l10n.text("loginChooseBranch");
      for (const auto& b : state.branches) view.choices.push_back({b.branchId, b.branchName});
      break;
    case LoginStatus::selectingZone:
      view.body = LoginBody::zoneChoice;
      view.bodyText = l10n.text("loginChooseZone");
      for (const auto& z : state.zones) view.choices.push_back({z.zoneId, z.zoneName});
      break;
    case LoginStatus::namingDevice:
      view.body = LoginBody::nameForm;
      // A missing message compares unequal, and the comparison is by text, so other messages leave
      // zoneFullText empty.
      if (state.errorMessage == kZoneFull) view.zoneFullText = l10n.text("loginZoneFull");
      view.showChooseAnotherZone = state.canChooseAnotherZone;
      break;
    case LoginStatus::emptyZones:
      view.body = LoginBody::failure;
      view.bodyText = l10n.text("loginNoZones");
      break;
    case LoginStatus::registering:
    case LoginStatus::success:
      view.body = LoginBody::spinner;
      view.bodyText = l10n.text("loginRegistering");
      break;
    case LoginStatus::error:
      view.body = LoginBody::failure;
      view.bodyText = l10n.text("loginFailed");
      break;
  }
  return view;
}

// Looks for the first character outside the four blanks: "  Bar " finds the B at index 2 and
// passes, "" and "   " find none.
bool canRegisterName(const std::string& typedName) {
  return typedName.find_first_not_of(" \t\r\n") != std::string::npos;
}

}  // namespace yosk::pairing
