#pragma once
// The output routing store's bindings on disk, so that every player returns
// to its output after a restart. Each saved state is a new file named after
// its routing generation ("output-routing-bindings.<N>.json", a checksum
// envelope in canonical JSON); the two newest stay, so that a damaged newest
// file still leaves the previous state to fall back on. A generation once
// written is never replaced by other content, and saves never go backwards.
//
// Loop thread only. Every operation runs after the previous one has finished,
// whether it succeeded or not. Damage and a newer schema make loading answer
// "recovery required"; file-system errors reach the caller (FileSystemError).
// The repository assumes it is the only writer of its folder.
#include <filesystem>
#include <memory>
#include <optional>
#include <variant>

#include "core/async/future.h"
#include "core/async/serial_queue.h"
#include "core/storage/durable_file_replace.h"
#include "features/playback_host/routing/output_routing_types.h"

namespace yosk::playback_host {

struct OutputRoutingBindingsLoaded {
  OutputRoutingSnapshot snapshot;
};
struct OutputRoutingBindingsAbsent {};
// The newest file cannot be used; `fallback` is the newest older generation
// that reads correctly.
struct OutputRoutingBindingsRecoveryRequired {
  std::optional<OutputRoutingSnapshot> fallback;
};
using OutputRoutingBindingLoad =
    std::variant<OutputRoutingBindingsLoaded, OutputRoutingBindingsAbsent, OutputRoutingBindingsRecoveryRequired>;

class OutputRoutingBindingRepository {
 public:
  // <application support>/playback_host/routing
  static std::filesystem::path folderFor(const std::filesystem::path& applicationSupport);

  explicit OutputRoutingBindingRepository(std::filesystem::path folder,
                                          storage::DurableFileReplace files = storage::DurableFileReplace());
  OutputRoutingBindingRepository(const OutputRoutingBindingRepository&) = delete;
  OutputRoutingBindingRepository& operator=(const OutputRoutingBindingRepository&) = delete;

  const std::filesystem::path& folder() const { return folder_; }

  // Reads the disk once; later loads answer from the cache until removeAll.
  async::Future<OutputRoutingBindingLoad> load();
  // StateError "routing bindings require explicit recovery", "routing binding
  // generation cannot move backwards", "routing binding generation already
  // has different content"; ArgumentError "bindings must be exclusive".
  async::Future<void> save(OutputRoutingSnapshot snapshot);
  // Writes the fallback's bindings as a new generation; StateError "routing
  // bindings do not require recovery" unless loading asked for it.
  async::Future<OutputRoutingSnapshot> recover();
  // Deletes every bindings file (the folder stays) and forgets the cache.
  async::Future<void> removeAll();

 private:
  struct GenerationFile {
    std::int64_t generation;
    std::filesystem::path path;
  };
  std::vector<GenerationFile> listGenerationFiles() const;
  std::filesystem::path legacyFile() const;
  OutputRoutingBindingLoad loadNow();
  async::Future<void> saveNow(OutputRoutingSnapshot snapshot, bool retain);
  async::Future<OutputRoutingSnapshot> recoverNow();
  void removeAllNow();

  std::filesystem::path folder_;
  storage::DurableFileReplace files_;
  async::SerialQueue queue_;
  std::optional<OutputRoutingBindingLoad> cached_;
  std::optional<OutputRoutingSnapshot> fallback_;
};

// The seam through which a staged routing change is made durable before it
// is committed.
class OutputRoutingBindingPersistence {
 public:
  explicit OutputRoutingBindingPersistence(std::shared_ptr<OutputRoutingBindingRepository> repository)
      : repository_(std::move(repository)) {}
  virtual ~OutputRoutingBindingPersistence() = default;
  virtual async::Future<void> persist(const OutputRoutingSnapshot& snapshot) { return repository_->save(snapshot); }

 private:
  std::shared_ptr<OutputRoutingBindingRepository> repository_;
};

}  // namespace yosk::playback_host
