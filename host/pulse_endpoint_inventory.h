#pragma once
// Audio outputs from a PulseAudio (or PipeWire) server through libpulse:
// id "pulse/<sink name>", label = the sink's description, hardware parent =
// its card's name or else its bus path, default = the server's default sink.
// Label and parent are made to the app's rules from whatever the server
// says (a description such as "JBL Flip 5 " keeps its trailing blank there):
// one odd sink must not make the app refuse the whole list.
// Left out: the server's stand-in sink "auto_null", and sinks whose names
// the app's endpoint check refuses (core/utils/pulse_sink_name.h), each
// named once on standard error.
// Each collect makes a fresh connection; a watcher thread keeps its own
// connection subscribed to sink, card and server events and reconnects when
// the server goes away.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "host/endpoint_inventory.h"

namespace yosk::host {

// A sink as the server describes it, before validation.
struct PulseSinkRecord {
  std::string name;
  std::string description;
  std::uint32_t card = UINT32_MAX;  // none
  std::string busPath;
};

// The app's limits, in UTF-16 units.
inline constexpr std::size_t kMaxEndpointLabelUnits = 256;
inline constexpr std::size_t kMaxHardwareParentUnits = 512;
// The sink PulseAudio loads while there is no output: it plays nowhere.
inline constexpr const char* kStandInSinkName = "auto_null";

// The sink's description without control characters or ill-formed UTF-8,
// trimmed and cut at 256 units; the sink's name when nothing is left.
std::string endpointLabelFor(const PulseSinkRecord& sink);

// Applies the inventory rules. cardNames maps a card index to its name.
// onSkipped hears the name of each sink left out because the app could not
// route to it.
std::vector<RenderEndpoint> buildRenderEndpoints(
    const std::vector<PulseSinkRecord>& sinks, const std::string& defaultSinkName,
    const std::vector<std::pair<std::uint32_t, std::string>>& cardNames,
    const std::function<void(const std::string& sinkName)>& onSkipped = {});

class PulseEndpointInventory : public EndpointInventory {
 public:
  // server: a PulseAudio server address, or empty for the usual one (PULSE_SERVER, the session's).
  explicit PulseEndpointInventory(std::string server = {});
  ~PulseEndpointInventory() override;

  std::optional<std::vector<RenderEndpoint>> collect() override;
  void startWatching(std::function<void()> onChange) override;
  void stopWatching() override;

  // The number of outputs collect would list, or nullopt when the server
  // cannot be asked.
  std::optional<std::size_t> countOutputs();

 private:
  void watch(std::function<void()> onChange);

  std::string server_;
  std::set<std::string> reportedSkips_;  // UI thread
  std::thread watcher_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  void* watchLoop_ = nullptr;  // pa_mainloop of the watcher, guarded by mutex_
};

}  // namespace yosk::host
