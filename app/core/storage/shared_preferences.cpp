/*
 * Serves preferences from an in-memory copy and passes changes on to the installed store. The
 * constructor fills the cache once from the store; after that getters read only the cache, while
 * set() and remove() change the cache first and then return the store's future. The shared
 * instance is tied to the store it was built from.
 */
#include "core/storage/shared_preferences.h"

#include "core/utils/errors.h"

namespace yosk::storage {
namespace {

std::shared_ptr<SharedPreferences>& sharedSlot() {
  // Never destroyed: what it holds owns loop timers, and the loop is gone
  // by the time static objects are destroyed at exit.
  static auto* prefs = new std::shared_ptr<SharedPreferences>();
  return *prefs;
}

std::string fullKey(const std::string& key) { return std::string(kPreferencesKeyPrefix) + key; }

}  // namespace

std::shared_ptr<SharedPreferences> SharedPreferences::getInstance() {
  auto& prefs = sharedSlot();
  auto store = PreferencesStorePlatform::instance();
  if (!store) throw StateError("The preferences store is not installed");
  // Installing a different store leads to a new instance with a fresh cache; callers still holding
  // the old pointer stay on the old store.
  if (!prefs || prefs->store_ != store) prefs = std::make_shared<SharedPreferences>(store);
  return prefs;
}

async::Future<std::shared_ptr<SharedPreferences>> SharedPreferences::whenReady() {
  if (PreferencesStorePlatform::instance()) {
    return async::Future<std::shared_ptr<SharedPreferences>>::value(getInstance());
  }
  // The argument is ignored: getInstance() looks up the installed store again and builds or reuses
  // the shared object over it.
  return PreferencesStorePlatform::whenInstalled().then(
      [](const std::shared_ptr<PreferencesStorePlatform>&) { return getInstance(); });
}

// Drops only the shared reference; an instance held elsewhere lives on.
void SharedPreferences::resetInstance() { sharedSlot().reset(); }

SharedPreferences::SharedPreferences(std::shared_ptr<PreferencesStorePlatform> store)
    : store_(std::move(store)) {
  for (const auto& [key, value] : store_->getAll()) {
    // Strips the 4 characters of the prefix: "app.yosk.locale" is cached as "yosk.locale". The
    // store's keys must all carry it, since they are cut without a check.
    cache_.set(key.substr(kPreferencesKeyPrefix.size()), value);
  }
}

// The stored type must match exactly; nothing is converted. A number saved with setInt() gives
// nullopt from getDouble(), just as an absent key does.
template <class T>
std::optional<T> SharedPreferences::typed(const std::string& key) const {
  const PreferenceValue* v = cache_.find(key);
  if (v == nullptr) return std::nullopt;
  if (const T* t = std::get_if<T>(v)) return *t;
  return std::nullopt;
}

std::optional<bool> SharedPreferences::getBool(const std::string& key) const { return typed<bool>(key); }
std::optional<std::int64_t> SharedPreferences::getInt(const std::string& key) const {
  return typed<std::int64_t>(key);
}
std::optional<double> SharedPreferences::getDouble(const std::string& key) const {
  return typed<double>(key);
}
std::optional<std::string> SharedPreferences::getString(const std::string& key) const {
  return typed<std::string>(key);
}
std::optional<std::vector<std::string>> SharedPreferences::getStringList(const std::string& key) const {
  return typed<std::vector<std::string>>(key);
}

// Points at the cached value instead of copying it, so do not keep the pointer across a later
// change.
const PreferenceValue* SharedPreferences::get(const std::string& key) const { return cache_.find(key); }

bool SharedPreferences::containsKey(const std::string& key) const { return cache_.contains(key); }

std::set<std::string> SharedPreferences::getKeys() const {
  std::set<std::string> keys;
  for (const auto& [key, value] : cache_) keys.insert(key);
  return keys;
}

async::Future<bool> SharedPreferences::set(const std::string& key, PreferenceValue value) {
  // Checked before the cache changes, so a rejected value throws and leaves both cache and store
  // as they were.
  checkStorablePreference(value);
  // The cache takes a copy because the value is moved into the store next. It is not rolled back
  // if the future later reports false.
  cache_.set(key, value);
  return store_->setValue(fullKey(key), std::move(value));
}

async::Future<bool> SharedPreferences::setBool(const std::string& key, bool value) { return set(key, value); }
async::Future<bool> SharedPreferences::setInt(const std::string& key, std::int64_t value) {
  return set(key, value);
}
async::Future<bool> SharedPreferences::setDouble(const std::string& key, double value) {
  return set(key, value);
}
async::Future<bool> SharedPreferences::setString(const std::string& key, std::string value) {
  return set(key, std::move(value));
}
async::Future<bool> SharedPreferences::setStringList(const std::string& key,
                                                     std::vector<std::string> value) {
  return set(key, std::move(value));
}

async::Future<bool> SharedPreferences::remove(const std::string& key) {
  cache_.remove(key);
  // The store is asked even when the cache had no such key.
  return store_->remove(fullKey(key));
}

}  // namespace yosk::storage
