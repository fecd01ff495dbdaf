/*
 * Gathers the storage cards' texts for one language. The fixed texts are looked up at once, while
 * the capacity and over-limit texts are functions that look up when called, through the reference
 * to `l10n` they keep.
 */
#include "features/downloads/presentation/storage_capacity_labels.h"

namespace yosk::downloads {

namespace {
std::string_view capacityKey(settings::CacheCapacity capacity) {
  switch (capacity) {
    case settings::CacheCapacity::mib512: return "storageCapacity512Mib";
    case settings::CacheCapacity::gib1: return "storageCapacity1Gib";
    case settings::CacheCapacity::gib2: return "storageCapacity2Gib";
    case settings::CacheCapacity::gib5: return "storageCapacity5Gib";
    case settings::CacheCapacity::gib10: return "storageCapacity10Gib";
  }
  // Reached only by a value with no case above; it then gets the 2 GiB text.
  return "storageCapacity2Gib";
}
}  // namespace

StorageCapacityLabels storageCapacityLabelsOf(const i18n::AppLocalizations& l10n) {
  return StorageCapacityLabels{
      .title = l10n.text("storageLimitTitle"),
      .capacityLabel = [&l10n](settings::CacheCapacity c) { return l10n.text(capacityKey(c)); },
      .busy = l10n.text("storageLimitApplying"),
      .overLimit = [&l10n](std::string_view amount) { return l10n.storageCapacityOverage(amount); },
      .storageFull = l10n.text("storageFull"),
      .failure = l10n.text("storageLimitFailed"),
  };
}

}  // namespace yosk::downloads
