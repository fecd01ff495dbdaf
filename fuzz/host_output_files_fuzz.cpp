// The host's output files as loaded at start-up: the output routing bindings
// (one generation file) and the output preferences, each as written and with
// the same payload under a valid checksum, so that the documents' own checks
// are reached. A damaged file is recovery (bindings) or a format or argument
// error (preferences), never anything else; what loads writes back, through
// the store, to a file that loads the same.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/async/manual_event_loop.h"
#include "core/utils/errors.h"
#include "core/utils/sha256.h"
#include "features/playback_host/data/host_output_preference_store.h"
#include "features/playback_host/domain/canonical_json.h"
#include "features/playback_host/routing/output_routing_binding_repository.h"

namespace fs = std::filesystem;
namespace ph = yosk::playback_host;
using yosk::async::ManualEventLoop;

namespace {

const fs::path& appFolder() {
  static const fs::path path = fs::temp_directory_path() / ("host-output-files-fuzz-" + std::to_string(::getpid()));
  return path;
}

struct RemoveAppFolder {
  ~RemoveAppFolder() {
    std::error_code ignored;
    fs::remove_all(appFolder(), ignored);
  }
};

template <class T>
yosk::async::Future<T> settle(ManualEventLoop& loop, yosk::async::Future<T> future) {
  loop.runUntilIdle();
  if (!future.isCompleted()) std::abort();
  return future;
}

void writeFresh(const fs::path& file, const std::string& text) {
  fs::remove_all(appFolder());
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// The payload of `text` under its right checksum, when it is a JSON object.
std::optional<std::string> sealedAgain(const std::string& text) {
  nlohmann::json payload;
  try {
    payload = ph::parseStrictJson(text);
  } catch (const yosk::FormatError&) {
    return std::nullopt;
  }
  if (!payload.is_object()) return std::nullopt;
  return ph::canonicalJson(
      nlohmann::json{{"payload", payload}, {"sha256", yosk::utils::sha256Hex(ph::canonicalJson(payload))}});
}

std::int64_t generationIn(const std::string& sealed) {
  const auto payload = nlohmann::json::parse(sealed).at("payload");
  const auto found = payload.find("generation");
  if (found == payload.end() || !found->is_number_integer() || found->is_number_unsigned()) return 1;
  return std::max<std::int64_t>(0, found->get<std::int64_t>());
}

void bindingsFile(ManualEventLoop& loop, const std::string& text, std::int64_t generation) {
  const fs::path folder = ph::OutputRoutingBindingRepository::folderFor(appFolder());
  writeFresh(folder / ("output-routing-bindings." + std::to_string(generation) + ".json"), text);
  ph::OutputRoutingBindingRepository repository(folder);
  const auto loaded = settle(loop, repository.load()).get();
  const auto* ok = std::get_if<ph::OutputRoutingBindingsLoaded>(&loaded);
  if (!ok) return;
  if (ok->snapshot.generation() != generation) std::abort();
  if (generation == std::numeric_limits<std::int64_t>::max()) return;
  settle(loop, repository.save(ph::OutputRoutingSnapshot(generation + 1, ok->snapshot.bindings()))).get();
  ph::OutputRoutingBindingRepository again(folder);
  const auto reloaded = settle(loop, again.load()).get();
  const auto* next = std::get_if<ph::OutputRoutingBindingsLoaded>(&reloaded);
  if (!next || next->snapshot.generation() != generation + 1 || next->snapshot.bindings() != ok->snapshot.bindings()) {
    std::abort();
  }
}

void preferencesFile(ManualEventLoop& loop, const std::string& text) {
  ph::HostOutputPreferenceStore store(appFolder());
  writeFresh(store.file(), text);
  auto read = settle(loop, store.read());
  ph::ChosenOutputs chosen;
  try {
    chosen = read.get();
  } catch (const yosk::FormatError&) {
    return;
  } catch (const yosk::ArgumentError&) {
    return;
  }
  settle(loop, store.write(chosen)).get();
  if (settle(loop, ph::HostOutputPreferenceStore(appFolder()).read()).get() != chosen) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static RemoveAppFolder removeAtExit;
  const std::string text(reinterpret_cast<const char*>(data), size);
  ManualEventLoop loop(std::chrono::system_clock::now());
  bindingsFile(loop, text, 1);
  preferencesFile(loop, text);
  if (const auto sealed = sealedAgain(text)) {
    bindingsFile(loop, *sealed, generationIn(*sealed));
    preferencesFile(loop, *sealed);
  }
  return 0;
}
