#pragma once
// The single-mode player's memory of the output its customer chose, so that
// the host can take it back there after the output was removed and re-added,
// even under a new endpoint id. The map is replaced, never changed in place,
// and every change writes the whole map. Writes run one after another in
// call order, each with the map as it stood when it was asked for, so the
// last change is the one on disk. A failed write keeps the change in memory
// until the app restarts.
//
// Loop thread only.
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/async/future.h"
#include "core/async/serial_queue.h"
#include "features/playback_host/data/host_output_preference_store.h"

namespace yosk::playback_host {

class HostOutputPreferences {
 public:
  explicit HostOutputPreferences(std::shared_ptr<HostOutputPreferenceStore> store);

  // Reads the file; a damaged one is replaced by nothing (the file is
  // deleted), entries of unknown players are dropped and the rest written
  // back. Other read errors propagate.
  async::Future<void> load(std::set<std::string> knownPlayerIds);
  // Writes nothing when the same identity is already remembered.
  async::Future<void> choose(const std::string& playerId, WindowsOutputIdentity identity);
  async::Future<void> chooseIfAbsent(const std::string& playerId, WindowsOutputIdentity identity);
  async::Future<void> forget(const std::string& playerId);
  std::optional<WindowsOutputIdentity> chosenOutput(const std::string& playerId) const;
  const ChosenOutputs& chosenOutputs() const { return chosen_; }

 private:
  async::Future<void> replace(ChosenOutputs next);

  std::shared_ptr<HostOutputPreferenceStore> store_;
  ChosenOutputs chosen_;
  async::SerialQueue writes_;
};

}  // namespace yosk::playback_host
