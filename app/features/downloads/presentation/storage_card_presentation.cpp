/*
 * Works out the cards' choices and texts from a state. The full card adds to the capacity-only
 * view, and storageChoiceAt reads the same capacity list, so a tap's index matches the choice
 * shown.
 */
#include "features/downloads/presentation/storage_card_presentation.h"

#include "core/i18n/formatting.h"

namespace yosk::downloads {

StorageCardView presentStorageCapacitySetting(const StorageCardState& state, const StorageCapacityLabels& labels) {
  StorageCardView view;
  view.title = labels.title;
  for (const auto capacity : settings::kCacheCapacities) {
    view.choices.push_back({labels.capacityLabel(capacity), capacity == state.capacity, !state.busy});
  }
  if (state.busy) view.busyText = labels.busy;
  // A failure stays hidden while a limit is being applied.
  if (state.failed && !state.busy) view.failureText = labels.failure;
  return view;
}

StorageCardView presentStorageCard(const StorageCardState& state, const StorageCapacityLabels& labels) {
  auto view = presentStorageCapacitySetting(state, labels);
  if (state.overageBytes > 0) view.overLimitText = labels.overLimit(i18n::formatBytes(state.overageBytes));
  if (state.storageFull) view.storageFullText = labels.storageFull;
  return view;
}

std::optional<settings::CacheCapacity> storageChoiceAt(const StorageCardState& state, int index) {
  // The capacity already in use isn't filtered out, so tapping the selected choice asks for it
  // again.
  if (state.busy || index < 0 || index >= static_cast<int>(settings::kCacheCapacities.size())) return std::nullopt;
  return settings::kCacheCapacities[static_cast<std::size_t>(index)];
}

}  // namespace yosk::downloads
