// The sign-in screen's bodies and texts per state, in both languages.
#include "features/pairing/presentation/login_presentation.h"

#include <gtest/gtest.h>

namespace yosk::pairing {
namespace {

// Both helpers fetch the real message tables, so a changed translation fails the tests below.
const i18n::AppLocalizations& english() { return i18n::lookupAppLocalizations({"en"}); }
const i18n::AppLocalizations& vietnamese() { return i18n::lookupAppLocalizations({"vi"}); }

// The other fields keep their defaults: no branches or zones, no message, canChooseAnotherZone
// false. A test then sets just what it is about.
LoginState withStatus(LoginStatus status) {
  LoginState s;
  s.status = status;
  return s;
}

// Runs each status through both languages and compares whole texts, so a stray word from the state
// would show up as a mismatch.
TEST(PresentLoginScreen, ShowsTheBodyOfEachStateWithTheFixedTexts) {
  struct Case {
    LoginStatus status;
    LoginBody body;
    std::string english, vietnamese;
  };
  // The idle and name-form rows expect an empty text because those bodies get no bodyText. The
  // success row repeats the registering one: the spinner stays up unchanged once registration is
  // done.
  const std::vector<Case> cases = {
      {LoginStatus::idle, LoginBody::signInForm, "", ""},
      {LoginStatus::submitting, LoginBody::spinner, "Signing in…", "Đang đăng nhập…"},
      {LoginStatus::selectingBranch, LoginBody::branchChoice, "Choose a branch for this device",
       "Chọn chi nhánh cho thiết bị này"},
      {LoginStatus::selectingZone, LoginBody::zoneChoice, "Choose a zone for this device",
       "Chọn khu vực cho thiết bị này"},
      {LoginStatus::namingDevice, LoginBody::nameForm, "", ""},
      {LoginStatus::emptyZones, LoginBody::failure,
       "This account has no zones to register into. Use a pairing code instead.",
       "Tài khoản này chưa có khu vực nào để đăng ký. Hãy dùng mã ghép nối."},
      {LoginStatus::registering, LoginBody::spinner, "Registering this device…", "Đang đăng ký thiết bị…"},
      {LoginStatus::success, LoginBody::spinner, "Registering this device…", "Đang đăng ký thiết bị…"},
      {LoginStatus::error, LoginBody::failure, "Sign-in failed. Check your credentials and try again.",
       "Đăng nhập thất bại. Kiểm tra thông tin đăng nhập và thử lại."},
  };
  for (const auto& c : cases) {
    // The enum class has no printed form, so a failure names the status by its position: 0 is
    // idle, 5 is emptyZones, 8 is error.
    SCOPED_TRACE(static_cast<int>(c.status));
    auto state = withStatus(c.status);
    // Set for every status, not just error, to show that a raw message does not reach bodyText. It
    // also differs from "zoneFull".
    state.errorMessage = "[unauthenticated] invalid credentials";
    const auto en = presentLoginScreen(state, english());
    EXPECT_EQ(en.body, c.body);
    EXPECT_EQ(en.bodyText, c.english);
    EXPECT_EQ(en.title, "Sign in to this device");
    EXPECT_EQ(en.pairingCodeLink, "Use a pairing code");
    const auto vi = presentLoginScreen(state, vietnamese());
    EXPECT_EQ(vi.bodyText, c.vietnamese);
    EXPECT_EQ(vi.title, "Đăng nhập thiết bị");
    EXPECT_EQ(vi.pairingCodeLink, "Dùng mã ghép nối");
  }
}

// Covers the fields the table above leaves out: choices, zoneFullText and showChooseAnotherZone.
TEST(PresentLoginScreen, OffersTheChoicesInOrderAndTheNameFormItsExtras) {
  auto branches = withStatus(LoginStatus::selectingBranch);
  branches.branches = {{"b1", "Downtown"}, {"b2", "Airport"}};
  EXPECT_EQ(presentLoginScreen(branches, english()).choices,
            (std::vector<LoginChoiceView>{{"b1", "Downtown"}, {"b2", "Airport"}}));
  auto zones = withStatus(LoginStatus::selectingZone);
  // A zone's branchId has no place in a LoginChoiceView, so {"z1", "Lobby", "b1"} comes out as
  // {"z1", "Lobby"}.
  zones.zones = {{"z1", "Lobby", "b1"}, {"z2", "Bar", "b1"}};
  EXPECT_EQ(presentLoginScreen(zones, english()).choices,
            (std::vector<LoginChoiceView>{{"z1", "Lobby"}, {"z2", "Bar"}}));

  // With no message and the flag at its default, the name form shows neither extra.
  auto naming = withStatus(LoginStatus::namingDevice);
  EXPECT_EQ(presentLoginScreen(naming, english()).zoneFullText, "");
  EXPECT_FALSE(presentLoginScreen(naming, english()).showChooseAnotherZone);
  // Spelled out instead of using kZoneFull, so a change to the constant's text fails here.
  naming.errorMessage = "zoneFull";
  naming.canChooseAnotherZone = true;
  const auto full = presentLoginScreen(naming, english());
  EXPECT_EQ(full.zoneFullText, "This zone is at its device limit. Choose another zone, or free up a device on it first.");
  EXPECT_TRUE(full.showChooseAnotherZone);
  EXPECT_EQ(presentLoginScreen(naming, vietnamese()).zoneFullText,
            "Khu vực này đã đạt giới hạn thiết bị. Chọn khu vực khác, hoặc gỡ bớt một thiết bị trong khu vực đó trước.");
}

// Blanks around a name do not disqualify it: "  Bar " passes, while a name made of spaces and a
// tab does not.
TEST(CanRegisterName, NeedsACharacterThatIsNotASpace) {
  for (const auto& [name, ok] : std::vector<std::pair<std::string, bool>>{
           {"", false}, {"   ", false}, {" \t", false}, {"Bar", true}, {"  Bar ", true}}) {
    // The quotes make a blank name visible in the failure message.
    EXPECT_EQ(canRegisterName(name), ok) << '"' << name << '"';
  }
}

}  // namespace
}  // namespace yosk::pairing
