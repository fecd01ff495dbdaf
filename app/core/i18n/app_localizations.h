#pragma once
// Every user text in English and Vietnamese, looked up by key. The two
// localisations are immutable process-wide objects; screens hold a reference.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace yosk::i18n {

// A language code only ("en", "vi").
struct AppLocale {
  std::string languageCode;
  bool operator==(const AppLocale&) const = default;
};

// Supported locales for resolution, in this order; the first is the default.
const std::vector<AppLocale>& supportedAppLocales();

// The supported locale with that language code; Vietnamese for any other
// code and for none.
AppLocale resolveAppLocale(const std::string* languageCode);
AppLocale resolveAppLocale(std::string_view languageCode);

class AppLocalizations {
 public:
  using Args = std::map<std::string, std::string, std::less<>>;

  virtual ~AppLocalizations();
  AppLocalizations(const AppLocalizations&) = delete;
  AppLocalizations& operator=(const AppLocalizations&) = delete;

  const std::string& localeName() const { return localeName_; }
  bool isVietnamese() const { return localeName_ == "vi"; }

  // A plain entry. An unknown key is a programming error (StateError).
  std::string text(std::string_view key) const;
  // An entry with {name} parameters filled in.
  std::string format(std::string_view key, const Args& args) const;
  // A counted entry: picks the plural form of `count` in this language and
  // fills {count}.
  std::string plural(std::string_view key, int count) const;
  // The same with further {name} parameters.
  std::string plural(std::string_view key, int count, const Args& args) const;

  std::vector<std::string> keys() const;
  bool has(std::string_view key) const;

  std::string storageCapacityOverage(std::string_view amount) const;
  std::string scheduleSeasonMonthOption(int month) const;
  std::string updateAvailable(std::string_view version) const;

  struct Entry {
    std::map<std::string, std::string, std::less<>> forms;  // "text" or plural forms
    bool isPlural = false;
  };
  const std::map<std::string, Entry, std::less<>>& entries() const { return entries_; }

 protected:
  AppLocalizations(std::string localeName, std::string_view catalogueJson);

 private:
  const Entry& entry(std::string_view key) const;

  std::string localeName_;
  std::map<std::string, Entry, std::less<>> entries_;
};

class AppLocalizationsEn final : public AppLocalizations {
 public:
  AppLocalizationsEn();
};

class AppLocalizationsVi final : public AppLocalizations {
 public:
  AppLocalizationsVi();
};

// "en" gives the English localisation, "vi" the Vietnamese one; any other
// code raises ArgumentError.
const AppLocalizations& lookupAppLocalizations(const AppLocale& locale);

struct AppLocalizationsDelegate {
  static bool isSupported(const AppLocale& locale);
  static const AppLocalizations& load(const AppLocale& locale) {
    return lookupAppLocalizations(locale);
  }
  static bool shouldReload() { return false; }
};

// Plural category of `count` in the language: "zero" (an explicit zero
// form), "one" (English 1) or "other".
std::string pluralCategory(std::string_view languageCode, int count);

// Replaces each {name} in the template by its argument; unknown names stay.
std::string fillTemplate(std::string_view text, const AppLocalizations::Args& args);

}  // namespace yosk::i18n
