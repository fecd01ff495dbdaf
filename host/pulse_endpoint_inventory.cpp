/*
 * Lists a PulseAudio server's sinks as endpoints and reports when that list may have changed.
 * Collecting opens a PulseSession, gathers the server, card and sink answers in a Snapshot under
 * one deadline, and hands them to buildRenderEndpoints, which needs no server. Watching runs on a
 * thread with a session of its own and calls onChange on that thread. That thread shares stop_,
 * watchLoop_ and mutex_ with stopWatching, which has to end a blocking poll before it can join.
 */
#include "host/pulse_endpoint_inventory.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdio>

#include "core/platform/channels/encodable_value.h"
#include "core/utils/pulse_sink_name.h"
#include "core/utils/utf16.h"

namespace yosk::host {
namespace {

using Clock = std::chrono::steady_clock;
// readSnapshot spends this once across connecting and its three queries; watch allows it for
// connecting and again for subscribing.
constexpr auto kCollectTimeout = std::chrono::seconds(3);
constexpr auto kReconnectDelay = std::chrono::seconds(1);

// One connection driven on the calling thread until a deadline.
class PulseSession {
 public:
  // A failed step leaves context_ null, which waitReady turns into false, so callers test only
  // waitReady. PA_CONTEXT_NOAUTOSPAWN keeps a mere query from starting a server.
  explicit PulseSession(const std::string& server, const std::atomic<bool>* cancel = nullptr)
      : loop_(pa_mainloop_new()), cancel_(cancel) {
    if (!loop_) return;
    context_ = pa_context_new(pa_mainloop_get_api(loop_), "YOSK ZUV");
    if (context_ &&
        pa_context_connect(context_, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      pa_context_unref(context_);
      context_ = nullptr;
    }
  }
  ~PulseSession() {
    // The context works through the loop's API, so it has to go before the loop is freed.
    if (context_) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    if (loop_) pa_mainloop_free(loop_);
  }
  PulseSession(const PulseSession&) = delete;
  PulseSession& operator=(const PulseSession&) = delete;

  pa_context* context() const { return context_; }
  pa_mainloop* loop() const { return loop_; }

  bool waitReady(Clock::time_point deadline) {
    if (!context_) return false;
    for (;;) {
      switch (pa_context_get_state(context_)) {
        case PA_CONTEXT_READY:
          return true;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
          return false;
        // The remaining states are steps on the way to ready, and they advance only while the loop
        // runs.
        default:
          if (!iterate(deadline)) return false;
      }
    }
  }

  // Runs the loop until the operation finishes; false on time-out or failure.
  bool run(pa_operation* op, Clock::time_point deadline) {
    if (!op) return false;
    bool ok = true;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
      if (!iterate(deadline) || pa_context_get_state(context_) != PA_CONTEXT_READY) {
        ok = false;
        // Cancelling drops the callback, so a late answer cannot write into a Snapshot that the
        // caller has already given up.
        pa_operation_cancel(op);
        break;
      }
    }
    ok = ok && pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    return ok;
  }

 private:
  // One prepare, poll and dispatch round, which waits no longer than the time left. The cancel
  // flag is read before the poll, so a poll already waiting notices it only after something wakes
  // the loop, as stopWatching does.
  bool iterate(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    if (left <= 0 || (cancel_ && *cancel_)) return false;
    if (pa_mainloop_prepare(loop_, static_cast<int>(left)) < 0) return false;
    if (pa_mainloop_poll(loop_) < 0) return false;
    return pa_mainloop_dispatch(loop_) >= 0;
  }

  pa_mainloop* loop_;
  const std::atomic<bool>* cancel_;
  pa_context* context_ = nullptr;
};

struct Snapshot {
  std::vector<PulseSinkRecord> sinks;
  std::vector<std::pair<std::uint32_t, std::string>> cards;
  std::string defaultSink;
  bool failed = false;
};

// Called once for each sink with eol zero, then once more without a sink: eol is positive at the
// end of the list and negative on failure. The strings belong to libpulse and last only for the
// call, so they are copied.
void onSink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  auto* snapshot = static_cast<Snapshot*>(userdata);
  if (eol < 0) snapshot->failed = true;
  if (eol || !info) return;
  PulseSinkRecord record;
  record.name = info->name ? info->name : "";
  record.description = info->description ? info->description : "";
  record.card = info->card;
  if (const char* bus = pa_proplist_gets(info->proplist, "device.bus_path")) record.busPath = bus;
  snapshot->sinks.push_back(std::move(record));
}

void onCard(pa_context*, const pa_card_info* info, int eol, void* userdata) {
  auto* snapshot = static_cast<Snapshot*>(userdata);
  if (eol < 0) snapshot->failed = true;
  if (eol || !info) return;
  snapshot->cards.emplace_back(info->index, info->name ? info->name : "");
}

void onServer(pa_context*, const pa_server_info* info, void* userdata) {
  auto* snapshot = static_cast<Snapshot*>(userdata);
  if (info && info->default_sink_name) snapshot->defaultSink = info->default_sink_name;
}

// All or nothing: if one query fails there is no snapshot, so a partial answer is not mistaken for
// outputs that have gone.
std::optional<Snapshot> readSnapshot(const std::string& server) {
  auto deadline = Clock::now() + kCollectTimeout;
  PulseSession session(server);
  if (!session.waitReady(deadline)) return std::nullopt;
  Snapshot snapshot;
  pa_context* c = session.context();
  if (!session.run(pa_context_get_server_info(c, onServer, &snapshot), deadline) ||
      !session.run(pa_context_get_card_info_list(c, onCard, &snapshot), deadline) ||
      !session.run(pa_context_get_sink_info_list(c, onSink, &snapshot), deadline) || snapshot.failed) {
    return std::nullopt;
  }
  return snapshot;
}

// A name from the server as plain ASCII for the log: other bytes as \xNN.
std::string printableSinkName(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    // The backslash and the quote are escaped too, so an escape in the log cannot be confused with
    // the name's own characters, nor the closing quote with one inside it.
    if (c >= 0x20 && c < 0x7f && c != '\\' && c != '"') {
      out += static_cast<char>(c);
    } else {
      // Four characters and the terminating null: a tab becomes \x09.
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  return out;
}

// The text without ill-formed UTF-8 and control characters (C0, DEL, C1),
// trimmed and cut at `maxUnits` UTF-16 units.
std::string cleanedEndpointText(const std::string& text, std::size_t maxUnits) {
  std::string kept;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte only proposes a length; isValidUtf8 decides. A stray continuation byte such as
    // 0x85 proposes two, fails the check and is skipped alone, so the character after it survives.
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
    const std::string sequence = text.substr(i, length);
    if (sequence.size() != length || !utils::isValidUtf8(sequence)) {
      ++i;
      continue;
    }
    i += length;
    const bool c0 = lead < 0x20 || lead == 0x7f;
    // C1 controls are U+0080 to U+009F, encoded as C2 80 to C2 9F. C2 A0, the no-break space, is
    // the first one past them.
    const bool c1 = lead == 0xc2 && static_cast<unsigned char>(sequence[1]) < 0xa0;
    if (!c0 && !c1) kept += sequence;
  }
  // The first trim keeps leading blanks from using up the limit; the second removes a blank that
  // the cut has left at the end.
  return utils::trim(utils::truncateUtf16(utils::trim(kept), maxUnits));
}

}  // namespace

std::string endpointLabelFor(const PulseSinkRecord& sink) {
  std::string label = cleanedEndpointText(sink.description, kMaxEndpointLabelUnits);
  return label.empty() ? cleanedEndpointText(sink.name, kMaxEndpointLabelUnits) : label;
}

std::vector<RenderEndpoint> buildRenderEndpoints(
    const std::vector<PulseSinkRecord>& sinks, const std::string& defaultSinkName,
    const std::vector<std::pair<std::uint32_t, std::string>>& cardNames,
    const std::function<void(const std::string& sinkName)>& onSkipped) {
  std::vector<RenderEndpoint> out;
  for (const auto& sink : sinks) {
    // Skipped without onSkipped, because having no real output is a normal state and not an odd
    // name.
    if (sink.name == kStandInSinkName) continue;
    if (!isRoutablePulseSinkName(sink.name)) {
      if (onSkipped) onSkipped(sink.name);
      continue;
    }
    RenderEndpoint e;
    // The id carries the server's name unaltered, since it has to lead back to the sink; only
    // label and parent are tidied.
    e.id = "pulse/" + sink.name;
    e.label = endpointLabelFor(sink);
    if (sink.card != UINT32_MAX) {
      for (const auto& [index, name] : cardNames) {
        if (index == sink.card) e.hardwareParent = name;
      }
    }
    // Reached when the sink has no card, when its index is not in the list, or when the card's
    // name is empty.
    if (e.hardwareParent.empty()) e.hardwareParent = sink.busPath;
    e.hardwareParent = cleanedEndpointText(e.hardwareParent, kMaxHardwareParentUnits);
    // With no default reported, no endpoint is marked as default.
    e.isDefault = !defaultSinkName.empty() && sink.name == defaultSinkName;
    out.push_back(std::move(e));
  }
  return out;
}

PulseEndpointInventory::PulseEndpointInventory(std::string server) : server_(std::move(server)) {}

PulseEndpointInventory::~PulseEndpointInventory() { stopWatching(); }

std::optional<std::vector<RenderEndpoint>> PulseEndpointInventory::collect() {
  auto snapshot = readSnapshot(server_);
  if (!snapshot) return std::nullopt;
  return buildRenderEndpoints(snapshot->sinks, snapshot->defaultSink, snapshot->cards, [this](const std::string& name) {
    // Once per name: the list is collected again after every change.
    if (reportedSkips_.insert(name).second) {
      std::fprintf(stderr, "yosk_music: audio output \"%s\" left out: the player cannot open a sink of that name\n",
                   printableSinkName(name).c_str());
    }
  });
}

std::optional<std::size_t> PulseEndpointInventory::countOutputs() {
  auto snapshot = readSnapshot(server_);
  if (!snapshot) return std::nullopt;
  // The same rules as collect, so the numbers agree, but without onSkipped: nothing is printed and
  // reportedSkips_ stays untouched.
  return buildRenderEndpoints(snapshot->sinks, snapshot->defaultSink, snapshot->cards).size();
}

void PulseEndpointInventory::startWatching(std::function<void()> onChange) {
  // Assigning to a std::thread that is still joinable ends the program, so an earlier watcher is
  // joined first. stop_ is cleared only after that, or the old thread could carry on.
  stopWatching();
  stop_ = false;
  watcher_ = std::thread([this, onChange = std::move(onChange)] { watch(onChange); });
}

// Must not be called from onChange: that runs on the watcher thread, which cannot join itself.
void PulseEndpointInventory::stopWatching() {
  if (!watcher_.joinable()) return;
  {
    // Setting the flag and waking the loop under one lock leaves no gap: either the watcher has
    // published its loop and is woken, or it publishes later and then sees stop_.
    std::lock_guard lock(mutex_);
    stop_ = true;
    if (watchLoop_) pa_mainloop_wakeup(static_cast<pa_mainloop*>(watchLoop_));
  }
  wake_.notify_all();
  watcher_.join();
}

namespace {

struct WatchState {
  std::function<void()>* onChange;
  std::atomic<bool>* stop;
};

void onSubscription(pa_context*, pa_subscription_event_type_t, std::uint32_t, void* userdata) {
  auto* state = static_cast<WatchState*>(userdata);
  if (!*state->stop) (*state->onChange)();
}

}  // namespace

// Each round makes one connection and serves it until it breaks. The first success is not
// reported, later ones are, and so is each loss. onChange is called without mutex_ held.
void PulseEndpointInventory::watch(std::function<void()> onChange) {
  bool connectedBefore = false;
  while (!stop_) {
    PulseSession session(server_, &stop_);
    {
      std::lock_guard lock(mutex_);
      watchLoop_ = session.loop();
      if (stop_) break;
    }
    WatchState state{&onChange, &stop_};
    bool ready = session.waitReady(Clock::now() + kCollectTimeout);
    if (ready) {
      pa_context_set_subscribe_callback(session.context(), onSubscription, &state);
      // Cards count because they supply the hardware parent, and server events because they cover
      // a change of default sink.
      auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_CARD |
                                                      PA_SUBSCRIPTION_MASK_SERVER);
      ready = session.run(pa_context_subscribe(session.context(), mask, nullptr, nullptr),
                          Clock::now() + kCollectTimeout);
    }
    if (ready) {
      // Outputs may have changed while there was no connection.
      if (connectedBefore && !stop_) onChange();
      connectedBefore = true;
      // Blocks without a deadline, since a quiet server is normal; pa_mainloop_wakeup makes the
      // call return so that stop_ is read again.
      while (!stop_ && pa_context_get_state(session.context()) == PA_CONTEXT_READY) {
        if (pa_mainloop_iterate(session.loop(), 1, nullptr) < 0) break;
      }
    }
    {
      std::lock_guard lock(mutex_);
      // The session frees its loop at the end of this round, so the pointer is withdrawn before
      // stopWatching could wake a freed loop.
      watchLoop_ = nullptr;
    }
    if (stop_) break;
    if (ready) onChange();  // the connection was lost: the list now fails
    std::unique_lock lock(mutex_);
    // Waits a second before the next attempt, but a stop ends the wait at once.
    wake_.wait_for(lock, kReconnectDelay, [this] { return stop_.load(); });
  }
  std::lock_guard lock(mutex_);
  watchLoop_ = nullptr;
}

}  // namespace yosk::host
