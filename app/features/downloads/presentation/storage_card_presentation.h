#pragma once
// What the storage cards show for a state: the five choices (all disabled
// while a limit is applied), and the busy, over-limit, storage-full and
// failure texts (empty when not shown).
#include <optional>
#include <string>
#include <vector>

#include "features/downloads/presentation/storage_capacity_labels.h"
#include "features/downloads/presentation/storage_card_source.h"

namespace yosk::downloads {

struct StorageChoiceView {
  std::string label;
  bool selected = false;
  bool enabled = false;
  bool operator==(const StorageChoiceView&) const = default;
};

struct StorageCardView {
  std::string title;
  std::vector<StorageChoiceView> choices;
  std::string busyText;
  std::string overLimitText;
  std::string storageFullText;
  std::string failureText;
  bool operator==(const StorageCardView&) const = default;
};

// The storage card of the settings screen.
StorageCardView presentStorageCard(const StorageCardState& state, const StorageCapacityLabels& labels);
// The capacity-only form: no over-limit or storage-full text.
StorageCardView presentStorageCapacitySetting(const StorageCardState& state, const StorageCapacityLabels& labels);

// The capacity a tap on choice `index` asks for; none while busy or for an
// index that is no choice.
std::optional<settings::CacheCapacity> storageChoiceAt(const StorageCardState& state, int index);

}  // namespace yosk::downloads
