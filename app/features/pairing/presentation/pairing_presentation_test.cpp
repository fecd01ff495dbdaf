// The pairing screen's texts and bodies per state, in both languages.
#include "features/pairing/presentation/pairing_presentation.h"

#include <gtest/gtest.h>

namespace yosk::pairing {
namespace {

// The real message tables are used, so the expected texts below must match them to the letter.
const i18n::AppLocalizations& english() { return i18n::lookupAppLocalizations({"en"}); }
const i18n::AppLocalizations& vietnamese() { return i18n::lookupAppLocalizations({"vi"}); }

// Covers the edges of the spacing loop: an empty code, a single character that gets no space, and
// a two-byte character that must stay whole.
TEST(SpacedPairingCode, PutsOneSpaceBetweenEveryTwoCharacters) {
  struct Case {
    std::string code, shown;
  };
  for (const auto& c : {Case{"ABC123", "A B C 1 2 3"}, Case{"", ""}, Case{"Z", "Z"}, Case{"Đ9", "Đ 9"}}) {
    EXPECT_EQ(spacedPairingCode(c.code), c.shown) << c.code;
  }
}

// Checks every field of the view in English, then the texts again in Vietnamese; body, code and
// retry do not depend on the language.
TEST(PresentPairingScreen, ShowsTheBodyOfEachStateWithTheFixedTexts) {
  // Shared by the waiting, claimed and expired rows, so the last two also show that a session's
  // code is not displayed once waiting is over.
  const PairingSession session{"ps-1", "ABC123", 60};
  struct Case {
    PairingState state;
    PairingBody body;
    std::string english, vietnamese;
    std::string code;
    bool retry;
  };
  // Each state lists status, session and message in the struct's order. The second waiting row has
  // a session with an empty code: the card remains, with nothing on it. Retry is expected for
  // expired and error alone, the two failure bodies.
  const std::vector<Case> cases = {
      {{PairingStatus::requesting, std::nullopt, std::nullopt}, PairingBody::spinner, "Requesting a pairing code…",
       "Đang lấy mã ghép nối…", "", false},
      {{PairingStatus::waiting, session, std::nullopt}, PairingBody::codeCard,
       "Waiting for the dashboard to claim this code…", "Đang chờ dashboard xác nhận mã này…", "A B C 1 2 3", false},
      {{PairingStatus::waiting, PairingSession{"ps-2", "", 60}, std::nullopt}, PairingBody::codeCard,
       "Waiting for the dashboard to claim this code…", "Đang chờ dashboard xác nhận mã này…", "", false},
      {{PairingStatus::claimed, session, std::nullopt}, PairingBody::spinner, "Paired. Starting the player…",
       "Đã ghép nối. Đang mở bộ phát…", "", false},
      {{PairingStatus::expired, session, std::nullopt}, PairingBody::failure, "This code expired. Request a new one.",
       "Mã đã hết hạn. Hãy lấy mã mới.", "", true},
      // The error's own text stays in the state.
      {{PairingStatus::error, std::nullopt, "connection refused"}, PairingBody::failure,
       "Pairing failed. Check the connection and try again.", "Ghép nối thất bại. Kiểm tra kết nối và thử lại.", "",
       true},
  };
  for (const auto& c : cases) {
    // The English text differs between statuses, so it identifies the failing one; the two waiting
    // rows share it.
    SCOPED_TRACE(c.english);
    const auto en = presentPairingScreen(c.state, english());
    EXPECT_EQ(en.body, c.body);
    EXPECT_EQ(en.bodyText, c.english);
    EXPECT_EQ(en.code, c.code);
    EXPECT_EQ(en.showRetry, c.retry);
    // From here on the texts are the same for every status, because they are set before the status
    // is looked at.
    EXPECT_EQ(en.title, "Pair this device");
    EXPECT_EQ(en.instruction, "Enter this code in the Yosk dashboard to link this player to a zone.");
    EXPECT_EQ(en.retryLabel, "New code");
    EXPECT_EQ(en.signInLink, "On a phone or tablet? Sign in with your account");
    const auto vi = presentPairingScreen(c.state, vietnamese());
    EXPECT_EQ(vi.bodyText, c.vietnamese);
    EXPECT_EQ(vi.title, "Ghép nối thiết bị");
    EXPECT_EQ(vi.instruction, "Nhập mã này trong dashboard Yosk để liên kết bộ phát với một chi nhánh.");
    EXPECT_EQ(vi.retryLabel, "Mã mới");
    EXPECT_EQ(vi.signInLink, "Dùng điện thoại/máy tính bảng? Đăng nhập bằng tài khoản");
  }
}

}  // namespace
}  // namespace yosk::pairing
