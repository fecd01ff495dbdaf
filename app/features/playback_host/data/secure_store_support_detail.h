#pragma once
// What the secure stores of this folder share: the storage calls' options,
// turning any failure of a step into the store's own error, and wiping the
// strings of a decoded JSON value that held a secret.
#include <exception>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/async/future.h"
#include "core/storage/secure_storage_platform.h"
#include "features/playback_host/data/secret_string.h"

namespace yosk::playback_host::detail {

inline const storage::SecureStorageOptions& noOptions() {
  static const storage::SecureStorageOptions options;
  return options;
}

// The future of `work()`, whose failure (thrown or completed) becomes the
// error `map` makes of it.
template <class Work, class Map>
auto mapFailure(Work work, Map map) {
  auto future = async::futureOf(std::move(work));
  using F = decltype(future);
  return future.catchError([map = std::move(map)](std::exception_ptr error) { return F::error(map(error)); });
}

// Every failure becomes `E`; errors of type `Keep` (E's family) pass unchanged.
template <class E, class Keep = E>
std::exception_ptr unlessFamily(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const Keep&) {
    return error;
  } catch (...) {
    return std::make_exception_ptr(E());
  }
}

template <class E>
std::exception_ptr always(std::exception_ptr) {
  return std::make_exception_ptr(E());
}

template <class Json>
void wipeJson(Json& json) {
  if (json.is_string()) {
    wipeString(json.template get_ref<std::string&>());
  } else if (json.is_structured()) {
    for (auto& element : json) wipeJson(element);
  }
}

}  // namespace yosk::playback_host::detail
