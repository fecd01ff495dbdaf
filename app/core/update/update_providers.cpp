#include "core/update/update_providers.h"

#include "core/update/qt_update_http_client.h"

namespace yosk::update {

std::shared_ptr<UpdateHttpClient> makeDefaultUpdateHttpClient() {
  return std::make_shared<QtUpdateHttpClient>();
}

std::optional<UpdateBanner> buildUpdateBanner(const di::Ref& ref) {
  const auto check = ref.watch(updateCheckProvider);
  const bool dismissed = ref.watch(updateBannerDismissedProvider);
  const auto* entry = check.settled();
  return buildUpdateBanner(entry ? std::optional(*entry) : std::nullopt, dismissed);
}

}  // namespace yosk::update
