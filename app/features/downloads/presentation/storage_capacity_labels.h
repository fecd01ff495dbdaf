#pragma once
// The texts of the storage cards, handed in by whoever shows them.
#include <functional>
#include <string>
#include <string_view>

#include "core/i18n/app_localizations.h"
#include "features/settings/domain/cache_capacity.h"

namespace yosk::downloads {

struct StorageCapacityLabels {
  std::string title;
  std::function<std::string(settings::CacheCapacity)> capacityLabel;
  // While a new limit is applied.
  std::string busy;
  // Given the formatted excess.
  std::function<std::string(std::string_view amount)> overLimit;
  std::string storageFull;
  // When applying a limit failed.
  std::string failure;
};

// The app's own texts in that language. `l10n` is a process-wide object and
// outlives the labels.
StorageCapacityLabels storageCapacityLabelsOf(const i18n::AppLocalizations& l10n);

}  // namespace yosk::downloads
