/*
 * Feeds watched provider values into the plain update functions, so a change to a watched value
 * leads to a new result.
 */
#include "core/update/update_providers.h"

#include "core/logging/app_logger.h"

namespace yosk::update {

std::optional<std::string> buildUpdatePlatformKey(const di::Ref& ref) {
  return updatePlatformKey(ref.watch(devicePlatformProvider), ref.watch(testDistributionProvider),
                           ref.watch(macAppStoreBuildProvider), logging::Log::info);
}

std::optional<UpdateBanner> buildUpdateBanner(const di::Ref& ref) {
  const auto check = ref.watch(updateCheckProvider);
  const bool dismissed = ref.watch(updateBannerDismissedProvider);
  const auto* entry = check.settled();
  // *entry is itself an optional, so this copies it without nesting; "not settled" and "nothing
  // offered" both arrive as none.
  return buildUpdateBanner(entry ? std::optional(*entry) : std::nullopt, dismissed);
}

}  // namespace yosk::update
