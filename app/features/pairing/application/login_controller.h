#pragma once
// The account sign-in of the sign-in screen: signs in, offers the branches
// and zones of the account, names the player and registers it, then stores
// the device token and the pairing. The account's token is the onboarding
// session's bearer token from the sign-in until the registration answers,
// the sign-in fails, the account has no zones, "Try again" or leaving the
// screen. Loop thread only.
//
// A registration that the service accepted is kept until both stores have
// taken it: a failed store shows the error, and reset() ("Try again") then
// stores the same device again instead of signing in anew (a second
// registration would leave the first one behind on the service).
#include <memory>
#include <string>

#include "core/di/di.h"
#include "features/pairing/domain/login_state.h"

namespace yosk::pairing {

class LoginController : public di::Notifier<LoginState> {
 public:
  LoginController();
  ~LoginController() override;

  LoginState build() override;
  // The screen passes the e-mail trimmed and the password as typed.
  void submit(std::string email, std::string password);
  void selectBranch(const std::string& branchId);
  void selectZone(const std::string& zoneId);
  void confirmName(const std::string& name);
  // "Choose another zone".
  void back();
  // "Try again".
  void reset();

  struct Flow;

 private:
  std::shared_ptr<Flow> flow_;
};

inline const auto loginControllerProvider =
    di::NotifierProvider<LoginController>("loginControllerProvider", di::Disposal::autoDispose);

}  // namespace yosk::pairing
