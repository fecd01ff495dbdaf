/*
 * Holds the English and Vietnamese catalogues against each other and against sample sentences, so
 * that a text added or changed in one language alone fails here. The first tests walk entries() of
 * both localisations and so cover new keys without being edited. The later ones pin exact wording,
 * plural choice, misuse errors, template filling, locale resolution and the delegate. The
 * localisations come from lookupAppLocalizations() as shared constant objects, so the tests keep
 * references and need no set-up or order among themselves.
 */
#include "core/i18n/app_localizations.h"

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <set>

#include "core/utils/errors.h"

namespace yosk::i18n {
namespace {

// The {name} placeholders of a text.
std::set<std::string> parametersOf(const std::string& text) {
  // A set, so the order and repetition of placeholders do not count: translations may move {name}
  // or use it twice and still compare equal.
  std::set<std::string> names;
  // The search goes on one past the opening brace, not past the closing one. For "{a} of {b}" it
  // finds braces at 0 and 7 and yields "a" and "b".
  for (auto open = text.find('{'); open != std::string::npos; open = text.find('{', open + 1)) {
    const auto close = text.find('}', open);
    // Without a closing brace after this point no later placeholder can be complete either, so the
    // scan ends: "{a} {b" yields only "a".
    if (close == std::string::npos) break;
    names.insert(text.substr(open + 1, close - open - 1));
  }
  return names;
}

// Every key exists in both languages, with the same kind and parameters and
// no empty text; a counted entry always has its "other" form.
TEST(AppLocalizationsCatalogue, BothLanguagesHaveEveryKey) {
  const auto& en = lookupAppLocalizations({"en"});
  const auto& vi = lookupAppLocalizations({"vi"});
  ASSERT_FALSE(en.entries().empty());
  // Both directions are needed: the loop visits the keys of self only, so a key that exists just
  // in Vietnamese shows up only in the second pass.
  const std::pair<const AppLocalizations*, const AppLocalizations*> pairs[] = {{&en, &vi},
                                                                              {&vi, &en}};
  for (const auto& [self, peer] : pairs) {
    for (const auto& [key, entry] : self->entries()) {
      SCOPED_TRACE(self->localeName() + ": " + key);
      // An assertion that ends the test, because at(key) below would throw for a missing key and
      // hide which one it was.
      ASSERT_TRUE(peer->has(key)) << "missing in " << peer->localeName();
      const auto& other = peer->entries().at(key);
      EXPECT_EQ(entry.isPlural, other.isPlural);
      if (entry.isPlural) {
        EXPECT_TRUE(entry.forms.contains("other"));
      }
      // The "other" form stands for a counted entry; a plain entry has no such form and is
      // represented by its first one. An entry therefore needs at least one form, or begin() would
      // have nothing to point at.
      const auto& peerText =
          other.forms.contains("other") ? other.forms.at("other") : other.forms.begin()->second;
      const auto& ownText =
          entry.forms.contains("other") ? entry.forms.at("other") : entry.forms.begin()->second;
      EXPECT_EQ(parametersOf(ownText), parametersOf(peerText));
      for (const auto& [form, text] : entry.forms) {
        EXPECT_FALSE(text.empty()) << form;
        // Precomposed letters (NFC), as typed diacritics must render and compare.
        UErrorCode status = U_ZERO_ERROR;
        // The instance belongs to ICU and must not be deleted. ICU calls do nothing when status
        // already holds an error, which is why it is set to U_ZERO_ERROR afresh for each form.
        const auto* nfc = icu::Normalizer2::getNFCInstance(status);
        ASSERT_TRUE(U_SUCCESS(status));
        // An "é" typed as "e" plus U+0301 fails here although it looks the same on screen.
        EXPECT_TRUE(nfc->isNormalized(icu::UnicodeString::fromUTF8(text), status)) << form;
        // A singular form may spell its count out ("1 day ago").
        for (const auto& name : parametersOf(text)) {
          // Checked one way only: a form may leave out a parameter of the main text, but a name
          // the main text lacks is an error. With "{count} days ago" as the main text, "1 day ago"
          // passes and "{days} day ago" fails.
          EXPECT_TRUE(parametersOf(ownText).contains(name)) << form << " {" << name << "}";
        }
      }
    }
  }
}

// The program runs on Linux: the platform the service is told ("windows")
// is no text for the person at this computer.
TEST(AppLocalizationsCatalogue, NoTextNamesWindows) {
  for (const char* locale : {"en", "vi"}) {
    for (const auto& [key, entry] : lookupAppLocalizations({locale}).entries()) {
      for (const auto& [form, text] : entry.forms) {
        // The search is case-sensitive and covers each plural form, not just the main text.
        EXPECT_EQ(text.find("Windows"), std::string::npos) << locale << ": " << key << ": " << text;
      }
    }
  }
}

// Samples of entries with a parameter, through the named methods and through text(). The month
// goes in as a number and must come out as plain digits, and the amount and version must appear
// exactly as passed.
TEST(AppLocalizationsCatalogue, ParametrisedEntries) {
  const auto& en = lookupAppLocalizations({"en"});
  const auto& vi = lookupAppLocalizations({"vi"});
  EXPECT_EQ(en.scheduleSeasonMonthOption(7), "Month 7");
  EXPECT_EQ(vi.scheduleSeasonMonthOption(7), "Tháng 7");
  EXPECT_EQ(en.storageCapacityOverage("1.5 GB"),
            "Downloads and the playing track hold 1.5 GB over this limit. Delete downloads or "
            "raise the limit.");
  EXPECT_EQ(vi.storageCapacityOverage("1.5 GB"),
            "Bản tải và bài đang phát đang vượt giới hạn 1.5 GB. Hãy xoá bớt bản tải hoặc tăng "
            "giới hạn.");
  EXPECT_EQ(en.updateAvailable("0.17.2"), "Version 0.17.2 is available");
  EXPECT_EQ(vi.updateAvailable("0.17.2"), "Đã có phiên bản 0.17.2");
  EXPECT_EQ(en.text("pillPaired"), "Paired");
  EXPECT_EQ(vi.text("pillPaired"), "Đã ghép nối");
  // Zero takes the plural noun in English, with the number written out.
  EXPECT_EQ(en.plural("addedDaysAgo", 0), "0 days ago");
}

// English changes its noun at exactly 1, while Vietnamese keeps the same noun for every count
// listed, so a plural rule applied to the wrong language shows up at once.
TEST(AppLocalizationsCatalogue, CountedNounsAgreeWithTheirCount) {
  const auto& en = lookupAppLocalizations({"en"});
  const auto& vi = lookupAppLocalizations({"vi"});
  struct Case {
    const char* key;
    int count;
    const char* english;
    const char* vietnamese;
  };
  // The count 21 is there because it ends in 1 and yet must read "21 tracks": a rule that looked
  // at the last digit would choose the singular. Zero must read "0 tracks".
  for (const auto& c : {
           Case{"catalogTrackCount", 1, "1 track", "1 bài"},
           Case{"catalogTrackCount", 0, "0 tracks", "0 bài"},
           Case{"catalogTrackCount", 2, "2 tracks", "2 bài"},
           Case{"playlistTrackCount", 1, "1 track", "1 bài"},
           Case{"pickerTrackCount", 1, "1 track", "1 bài"},
           Case{"exploreTrackLineVocals", 1, "1 track · Vocals", "1 bài · Có lời"},
           Case{"exploreTrackLineInstrumental", 21, "21 tracks · Instrumental", "21 bài · Không lời"},
           Case{"exploreCuratedPlaylists", 1, "1 curated playlist", "1 danh sách phát tuyển chọn"},
           Case{"detailNewTracks", 1, "+1 new track in the last 7 days", "+1 bài mới trong 7 ngày qua"},
           Case{"hostExitTitle", 1, "Exit and stop 1 player?", "Thoát và dừng 1 bộ phát?"},
           Case{"hostExitTitle", 3, "Exit and stop 3 players?", "Thoát và dừng 3 bộ phát?"},
       }) {
    // Names the key and count in a failure, since all cases share the two expectations below.
    SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.count));
    EXPECT_EQ(en.plural(c.key, c.count), c.english);
    EXPECT_EQ(vi.plural(c.key, c.count), c.vietnamese);
  }
  // Further parameters fill in beside the count.
  EXPECT_EQ(en.plural("keywordCuratedFor", 1, {{"title", "Café"}}), "1 curated playlist for Café");
  // A "count" among the further parameters must lose to the real count: the text says 4, not "x".
  EXPECT_EQ(en.plural("keywordCuratedFor", 4, {{"title", "Café"}, {"count", "x"}}), "4 curated playlists for Café");
}

TEST(AppLocalizationsCatalogue, MisuseIsAStateError) {
  const auto& en = lookupAppLocalizations({"en"});
  // The key does not exist. The next line asks text() for an entry that has plural forms, which
  // must fail rather than pick one without a count.
  EXPECT_THROW(en.text("noSuchKey"), StateError);
  EXPECT_THROW(en.text("addedDaysAgo"), StateError);
  EXPECT_THROW(en.plural("addedToday", 2), StateError);
}

TEST(FillTemplate, LeavesUnknownAndUnclosedPlaceholders) {
  // Only {a} has an argument. {b} stays as written, and so does the unclosed "{c" at the end,
  // which must neither fail nor swallow text.
  EXPECT_EQ(fillTemplate("{a} {b} {c", {{"a", "1"}}), "1 {b} {c");
  EXPECT_EQ(fillTemplate("{a}{a}", {{"a", "{a}"}}), "{a}{a}");  // no re-expansion
}

TEST(ResolveAppLocale, VietnameseUnlessEnglish) {
  const std::string en = "en", vi = "vi", fr = "fr", enUs = "en_US", empty;
  // A null pointer stands for "no code stored", so this line covers a first start without a
  // choice.
  EXPECT_EQ(resolveAppLocale(nullptr).languageCode, "vi");
  EXPECT_EQ(resolveAppLocale(&en).languageCode, "en");
  EXPECT_EQ(resolveAppLocale(&vi).languageCode, "vi");
  EXPECT_EQ(resolveAppLocale(&fr).languageCode, "vi");
  // Only an exact code matches: "en_US" is not shortened to "en" and so ends up Vietnamese, as an
  // empty code does.
  EXPECT_EQ(resolveAppLocale(&enUs).languageCode, "vi");
  EXPECT_EQ(resolveAppLocale(&empty).languageCode, "vi");
  ASSERT_EQ(supportedAppLocales().size(), 2u);
  // The order is part of the contract, as the first entry is the default.
  EXPECT_EQ(supportedAppLocales()[0].languageCode, "vi");
  EXPECT_EQ(supportedAppLocales()[1].languageCode, "en");
}

TEST(AppLocalizationsDelegate, LoadsOnlyEnglishAndVietnamese) {
  EXPECT_TRUE(AppLocalizationsDelegate::isSupported({"en"}));
  EXPECT_TRUE(AppLocalizationsDelegate::isSupported({"vi"}));
  EXPECT_FALSE(AppLocalizationsDelegate::isSupported({"fr"}));
  EXPECT_FALSE(AppLocalizationsDelegate::shouldReload());
  // The pointer form of dynamic_cast gives null for another class, so this checks the concrete
  // type without an exception.
  EXPECT_NE(dynamic_cast<const AppLocalizationsEn*>(&AppLocalizationsDelegate::load({"en"})),
            nullptr);
  EXPECT_NE(dynamic_cast<const AppLocalizationsVi*>(&AppLocalizationsDelegate::load({"vi"})),
            nullptr);
  // Written out instead of using EXPECT_THROW because the message is checked too; FAIL() covers
  // the case where nothing is thrown.
  try {
    lookupAppLocalizations({"fr"});
    FAIL();
  } catch (const ArgumentError& e) {
    // rfind with position 0 can match only at the start, so this is a prefix test and the message
    // may go on after the locale.
    EXPECT_EQ(std::string(e.what()).rfind(
                  "AppLocalizations.delegate failed to load unsupported locale \"fr\"", 0),
              0u);
  }
}

}  // namespace
}  // namespace yosk::i18n
