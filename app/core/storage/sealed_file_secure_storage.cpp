/*
 * Holds the process-wide secure storage and implements it over one SealedSecureFile. Each
 * operation wraps a synchronous file call in completed(), so a result or an exception reaches the
 * caller through the future. Reading one entry opens the whole file, and changing one rewrites it.
 */
#include "core/storage/secure_storage_platform.h"

#include "core/utils/errors.h"

namespace yosk::storage {
namespace {

std::shared_ptr<SecureStoragePlatform>& instanceSlot() {
  // Never destroyed: what it holds owns loop timers, and the loop is gone
  // by the time static objects are destroyed at exit.
  static auto* storage = new std::shared_ptr<SecureStoragePlatform>();
  return *storage;
}

// Runs a synchronous call and hands its result or failure over as a future.
template <class F>
auto completed(F f) -> async::Future<std::invoke_result_t<F&>> {
  return async::futureOf(std::move(f));
}

}  // namespace

std::shared_ptr<SecureStoragePlatform> SecureStoragePlatform::instance() {
  auto& storage = instanceSlot();
  // Unlike the preferences store, which hands back null, a missing storage throws here.
  if (!storage) throw StateError("The secure storage is not installed");
  return storage;
}

void SecureStoragePlatform::setInstance(std::shared_ptr<SecureStoragePlatform> storage) {
  instanceSlot() = std::move(storage);
}

// The clock asks for the current loop at each call, not once at construction.
SealedFileSecureStorage::SealedFileSecureStorage(const std::filesystem::path& appFolder,
                                                 const std::filesystem::path& keyFolder)
    : file_(appFolder / kDataFileName, SecureStorageKeyFile(keyFolder),
            [] { return async::EventLoop::current().wallNow(); }) {}

async::Future<std::optional<std::string>> SealedFileSecureStorage::read(
    const std::string& key, const SecureStorageOptions&) {
  return completed([this, key]() -> std::optional<std::string> {
    SecureEntries entries = file_.readAll();
    std::optional<std::string> value;
    // The value is copied out before the wipe below clears the map; an absent key gives nullopt.
    if (auto it = entries.find(key); it != entries.end()) value = it->second;
    wipeEntries(entries);
    return value;
  });
}

async::Future<SecureEntries> SealedFileSecureStorage::readAll(const SecureStorageOptions&) {
  // The map is handed over unwiped, so the caller holds every secret and can use wipeEntries()
  // when done.
  return completed([this] { return file_.readAll(); });
}

async::Future<void> SealedFileSecureStorage::write(const std::string& key, const std::string& value,
                                                   const SecureStorageOptions&) {
  // The init-capture makes a non-const copy, which with `mutable` lets the lambda wipe it on both
  // the success and the failure path.
  return completed([this, key, value = std::string(value)]() mutable {
    try {
      file_.update([&](SecureEntries& entries) { entries[key] = value; });
    } catch (...) {
      wipeMemory(value.data(), value.size());
      throw;
    }
    wipeMemory(value.data(), value.size());
  });
}

async::Future<void> SealedFileSecureStorage::deleteKey(const std::string& key,
                                                       const SecureStorageOptions&) {
  // Erasing an absent key is no error, yet update() still rewrites the file, or creates it if
  // there was none.
  return completed([this, key] { file_.update([&](SecureEntries& entries) { entries.erase(key); }); });
}

}  // namespace yosk::storage
