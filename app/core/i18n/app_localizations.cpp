/*
 * Loads one text catalogue per language from JSON and answers lookups by key, filling named
 * placeholders and choosing plural forms. Each catalogue is parsed once, when
 * lookupAppLocalizations is first asked for its language, and then shared. Asking for a key that
 * does not exist, or for a counted text without a count, throws instead of returning a substitute.
 */
#include "core/i18n/app_localizations.h"

#include <nlohmann/json.hpp>

#include "core/utils/errors.h"
#include "l10n/catalogue.h"

namespace yosk::i18n {

// The order matters: the first entry is the fallback of both resolveAppLocale overloads.
const std::vector<AppLocale>& supportedAppLocales() {
  static const std::vector<AppLocale> kLocales{{"vi"}, {"en"}};
  return kLocales;
}

// Only an exact match counts, so "en-US" resolves to "vi", not "en".
AppLocale resolveAppLocale(std::string_view languageCode) {
  for (const auto& locale : supportedAppLocales()) {
    if (locale.languageCode == languageCode) return locale;
  }
  return supportedAppLocales().front();
}

// A null pointer means no language was given and yields the fallback.
AppLocale resolveAppLocale(const std::string* languageCode) {
  return languageCode ? resolveAppLocale(std::string_view(*languageCode))
                      : supportedAppLocales().front();
}

AppLocalizations::~AppLocalizations() = default;

AppLocalizations::AppLocalizations(std::string localeName, std::string_view catalogueJson)
    : localeName_(std::move(localeName)) {
  // The parsed document needs a name because items() only refers to it; iterating over a temporary
  // would leave the loop with a dangling reference.
  const auto json = nlohmann::json::parse(catalogueJson);
  for (const auto& [key, value] : json.items()) {
    Entry entry;
    if (value.is_string()) {
      // A plain text is stored as a single form, which is what lets text() take the first one
      // unseen.
      entry.forms.emplace("text", value.get<std::string>());
    } else if (value.is_object()) {
      entry.isPlural = true;
      for (const auto& [form, text] : value.items()) {
        entry.forms.emplace(form, text.get<std::string>());
      }
    } else {
      throw FormatError("text catalogue entries are texts or plural objects");
    }
    entries_.emplace(key, std::move(entry));
  }
}

const AppLocalizations::Entry& AppLocalizations::entry(std::string_view key) const {
  const auto it = entries_.find(key);
  if (it == entries_.end()) throw StateError("unknown text key: " + std::string(key));
  return it->second;
}

std::string AppLocalizations::text(std::string_view key) const {
  const auto& e = entry(key);
  // This check also guards the line below: an empty JSON object loads as a plural with no forms,
  // and begin() would then point at nothing.
  if (e.isPlural) throw StateError("counted text needs a count: " + std::string(key));
  return e.forms.begin()->second;
}

std::string AppLocalizations::format(std::string_view key, const Args& args) const {
  return fillTemplate(text(key), args);
}

std::string AppLocalizations::plural(std::string_view key, int count) const { return plural(key, count, {}); }

std::string AppLocalizations::plural(std::string_view key, int count, const Args& args) const {
  const auto& e = entry(key);
  if (!e.isPlural) throw StateError("text is not counted: " + std::string(key));
  auto form = e.forms.find(pluralCategory(localeName_, count));
  // Any missing category falls back to "other", so a catalogue needs "zero" or "one" only where
  // the wording differs. With count 0 and no "zero" form, "other" is used.
  if (form == e.forms.end()) form = e.forms.find("other");
  if (form == e.forms.end()) throw StateError("counted text lacks its other form: " + std::string(key));
  auto filled = args;
  // The real count replaces any "count" the caller passed, so the number shown agrees with the
  // form chosen.
  filled.insert_or_assign("count", std::to_string(count));
  return fillTemplate(form->second, filled);
}

std::vector<std::string> AppLocalizations::keys() const {
  std::vector<std::string> out;
  for (const auto& [key, _] : entries_) out.push_back(key);
  return out;
}

bool AppLocalizations::has(std::string_view key) const { return entries_.contains(key); }

// This and the next two methods tie a key to its placeholder name. The name must match the
// catalogue's, since fillTemplate leaves an unknown placeholder in the text without an error.
std::string AppLocalizations::storageCapacityOverage(std::string_view amount) const {
  return format("storageCapacityOverage", {{"amount", std::string(amount)}});
}

std::string AppLocalizations::scheduleSeasonMonthOption(int month) const {
  return format("scheduleSeasonMonthOption", {{"month", std::to_string(month)}});
}

std::string AppLocalizations::updateAvailable(std::string_view version) const {
  return format("updateAvailable", {{"version", std::string(version)}});
}

AppLocalizationsEn::AppLocalizationsEn() : AppLocalizations("en", l10n::englishCatalogue()) {}
AppLocalizationsVi::AppLocalizationsVi() : AppLocalizations("vi", l10n::vietnameseCatalogue()) {}

// Unlike resolveAppLocale this has no fallback and throws, so pass it a resolved locale. A
// language added to supportedAppLocales also needs a branch here and in isSupported.
const AppLocalizations& lookupAppLocalizations(const AppLocale& locale) {
  if (locale.languageCode == "en") {
    static const AppLocalizationsEn kEnglish;
    return kEnglish;
  }
  if (locale.languageCode == "vi") {
    static const AppLocalizationsVi kVietnamese;
    return kVietnamese;
  }
  throw ArgumentError("AppLocalizations.delegate failed to load unsupported locale \"" +
                      locale.languageCode +
                      "\". This is likely an issue with the text catalogue set-up; please "
                      "report it with the catalogue configuration that was used.");
}

bool AppLocalizationsDelegate::isSupported(const AppLocale& locale) {
  return locale.languageCode == "en" || locale.languageCode == "vi";
}

std::string pluralCategory(std::string_view languageCode, int count) {
  // Zero is tested before the language, so it applies to Vietnamese as well; 1 is special only in
  // English.
  if (count == 0) return "zero";
  if (languageCode == "en" && count == 1) return "one";
  return "other";
}

// Works in one pass and does not scan inserted values again, so braces inside an argument stay as
// they are.
std::string fillTemplate(std::string_view text, const AppLocalizations::Args& args) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '{') {
      const auto close = text.find('}', i + 1);
      if (close != std::string_view::npos) {
        const auto it = args.find(text.substr(i + 1, close - i - 1));
        if (it != args.end()) {
          out += it->second;
          i = close + 1;
          continue;
        }
      }
    }
    // Only one character is copied, even at an unmatched brace, so scanning resumes right after
    // it: with count 5, "{a{count}" becomes "{a5".
    out += text[i++];
  }
  return out;
}

}  // namespace yosk::i18n
