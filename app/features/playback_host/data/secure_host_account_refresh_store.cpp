/*
 * Keeps one refresh token under a fixed storage name and trusts a change only after reading it
 * back. The public methods wrap the coroutines above them in mapFailure, which turns whatever goes
 * wrong into the one store exception. Plain copies of the token made here for checking are wiped
 * before they go out of scope.
 */
#include "features/playback_host/data/secure_host_account_refresh_store.h"

#include "core/utils/credential_prefixes.h"
#include "core/utils/utf16.h"
#include "features/playback_host/data/secure_store_support_detail.h"

namespace yosk::playback_host {
namespace {

using Failure = HostAccountRefreshStoreException;
using Storage = std::shared_ptr<storage::SecureStoragePlatform>;

bool isRefreshToken(const std::string& token) {
  if (token.empty() || token.starts_with(kDeviceTokenPrefix)) return false;
  // Trimming can only shorten, so equal sizes mean there was no surrounding space: " abc" gives 3
  // against 4 and is refused. The trimmed copy holds the token too, hence the wipe.
  std::string trimmed = utils::trim(token);
  const bool same = trimmed.size() == token.size();
  wipeString(trimmed);
  return same;
}

// Parameters are taken by value so that they live in the coroutine frame while it is suspended.
async::Future<std::optional<std::string>> readToken(Storage storage) {
  auto reading = storage->read(kHostAccountRefreshEntry, detail::noOptions());
  std::optional<std::string> token = co_await reading;
  if (token && !isRefreshToken(*token)) {
    wipeString(*token);
    throw Failure();
  }
  co_return token;
}

async::Future<void> writeToken(Storage storage, SecretString token) {
  if (!isRefreshToken(token.value())) throw Failure();
  auto writing = storage->write(kHostAccountRefreshEntry, token.value(), detail::noOptions());
  co_await writing;
  auto reading = storage->read(kHostAccountRefreshEntry, detail::noOptions());
  std::optional<std::string> back = co_await reading;
  const bool same = back && *back == token.value();
  // Wiped before the comparison result is acted on, so the failing path leaves no copy either.
  if (back) wipeString(*back);
  if (!same) throw Failure();
}

async::Future<void> clearToken(Storage storage) {
  auto deleting = storage->deleteKey(kHostAccountRefreshEntry, detail::noOptions());
  co_await deleting;
  auto reading = storage->read(kHostAccountRefreshEntry, detail::noOptions());
  std::optional<std::string> left = co_await reading;
  if (left) {
    wipeString(*left);
    throw Failure();
  }
}

}  // namespace

SecureHostAccountRefreshStore::SecureHostAccountRefreshStore(std::shared_ptr<storage::SecureStoragePlatform> storage)
    : storage_(std::move(storage)) {}

async::Future<std::optional<std::string>> SecureHostAccountRefreshStore::read() {
  return detail::mapFailure([storage = storage_] { return readToken(storage); }, detail::always<Failure>);
}

async::Future<void> SecureHostAccountRefreshStore::write(const std::string& refreshToken) {
  return detail::mapFailure(
      [storage = storage_, token = SecretString(refreshToken)] { return writeToken(storage, token); },
      detail::always<Failure>);
}

async::Future<void> SecureHostAccountRefreshStore::clear() {
  return detail::mapFailure([storage = storage_] { return clearToken(storage); }, detail::always<Failure>);
}

}  // namespace yosk::playback_host
