// MpvHandle over libmpv's client API. libmpv calls the wakeup callback on its
// own threads; the callback only posts a drain task to the loop, which reads
// every queued event with mpv_wait_event(…, 0) and hands it to the handler.
#include <malloc.h>
#include <mpv/client.h>

#include <atomic>
#include <thread>

#include "core/async/event_loop.h"
#include "quenza_mpvlink/mpv_handle.h"

namespace yosk::quenza_mpvlink {
namespace {

// Shared with the posted drain tasks so a task that runs after destroy finds
// the handle gone instead of touching freed memory.
struct Core {
  mpv_handle* mpv = nullptr;
  // By handle: libmpv's threads and the destroy thread may outlive the loop.
  std::shared_ptr<async::LoopHandle> loop;
  std::atomic<bool> drainQueued{false};
  bool alive = true;  // loop thread only
  std::function<void(const MpvEvent&)> handler;
  std::weak_ptr<Core> self;
  bool starting = false;  // loop thread only: the native player is being made
  // A destroy asked for while it was being made completes once it is gone.
  std::shared_ptr<async::Promise<void>> destroyedWhileStarting;
};

mpv_format mpvFormatOf(MpvFormat format) {
  switch (format) {
    case MpvFormat::flag: return MPV_FORMAT_FLAG;
    case MpvFormat::int64: return MPV_FORMAT_INT64;
    case MpvFormat::real: return MPV_FORMAT_DOUBLE;
    case MpvFormat::text: return MPV_FORMAT_STRING;
    case MpvFormat::deviceList: return MPV_FORMAT_NODE;
  }
  return MPV_FORMAT_NONE;
}

// Off the loop thread: the whole of a native player's making. Null when
// libmpv refused it.
mpv_handle* makeConfiguredMpv(const MpvSetup& setup) {
  mpv_handle* mpv = mpv_create();
  if (!mpv) return nullptr;
  for (const auto& [name, value] : setup.options) mpv_set_option_string(mpv, name.c_str(), value.c_str());
  if (mpv_initialize(mpv) < 0) {
    mpv_terminate_destroy(mpv);
    return nullptr;
  }
  for (const auto& [name, value] : setup.properties) mpv_set_property_string(mpv, name.c_str(), value.c_str());
  if (!setup.logLevel.empty()) mpv_request_log_messages(mpv, setup.logLevel.c_str());
  for (const auto& [name, format] : setup.observed) mpv_observe_property(mpv, 0, name.c_str(), mpvFormatOf(format));
  return mpv;
}

// Off the loop thread: a native player's end. Its decoder, demuxer and output
// buffers, freed just now, lie between blocks still in use, where glibc keeps
// their pages: eight players on three-minute tracks held 225 MB after 27
// minutes without the trim, 217 MB with it.
void endMpv(mpv_handle* mpv) {
  mpv_terminate_destroy(mpv);
  ::malloc_trim(0);
}

MpvValue valueOf(const mpv_event_property& p) {
  if (!p.data) return std::monostate{};
  switch (p.format) {
    case MPV_FORMAT_FLAG: return *static_cast<int*>(p.data) != 0;
    case MPV_FORMAT_INT64: return *static_cast<std::int64_t*>(p.data);
    case MPV_FORMAT_DOUBLE: return *static_cast<double*>(p.data);
    case MPV_FORMAT_STRING: {
      const char* s = *static_cast<char**>(p.data);
      return std::string(s ? s : "");
    }
    case MPV_FORMAT_NODE: {
      auto* node = static_cast<mpv_node*>(p.data);
      std::vector<MpvAudioDevice> devices;
      if (node->format != MPV_FORMAT_NODE_ARRAY) return devices;
      for (int i = 0; i < node->u.list->num; ++i) {
        mpv_node& entry = node->u.list->values[i];
        if (entry.format != MPV_FORMAT_NODE_MAP) continue;
        MpvAudioDevice d;
        for (int k = 0; k < entry.u.list->num; ++k) {
          std::string key = entry.u.list->keys[k];
          mpv_node& v = entry.u.list->values[k];
          if (v.format != MPV_FORMAT_STRING) continue;
          if (key == "name") d.name = v.u.string;
          if (key == "description") d.description = v.u.string;
        }
        devices.push_back(std::move(d));
      }
      return devices;
    }
    default: return std::monostate{};
  }
}

void drain(const std::shared_ptr<Core>& core) {
  core->drainQueued = false;
  while (core->alive) {
    mpv_event* e = mpv_wait_event(core->mpv, 0);
    if (e->event_id == MPV_EVENT_NONE) break;
    MpvEvent out;
    switch (e->event_id) {
      case MPV_EVENT_PROPERTY_CHANGE: {
        auto* p = static_cast<mpv_event_property*>(e->data);
        out.kind = MpvEvent::Kind::propertyChange;
        out.name = p->name;
        out.value = valueOf(*p);
        break;
      }
      case MPV_EVENT_LOG_MESSAGE: {
        auto* m = static_cast<mpv_event_log_message*>(e->data);
        out.kind = MpvEvent::Kind::logMessage;
        out.name = m->prefix;
        out.level = m->level;
        out.text = m->text;
        while (!out.text.empty() && out.text.back() == '\n') out.text.pop_back();
        break;
      }
      case MPV_EVENT_FILE_LOADED: out.kind = MpvEvent::Kind::fileLoaded; break;
      case MPV_EVENT_END_FILE: {
        auto* f = static_cast<mpv_event_end_file*>(e->data);
        out.kind = MpvEvent::Kind::endFile;
        out.endedByError = f->reason == MPV_END_FILE_REASON_ERROR;
        break;
      }
      case MPV_EVENT_SHUTDOWN: out.kind = MpvEvent::Kind::shutdown; break;
      default: continue;
    }
    if (core->handler) core->handler(out);
  }
}

class LibmpvHandle final : public MpvHandle {
 public:
  // The native player is made by start(), off the loop thread.
  explicit LibmpvHandle(MakingRunner runMaking) : core_(std::make_shared<Core>()), runMaking_(std::move(runMaking)) {
    core_->loop = async::EventLoop::current().handle();
    core_->self = core_;
  }
  ~LibmpvHandle() override {
    if (core_->alive) (void)destroy();
  }

  async::Future<bool> start(MpvSetup setup) override {
    if (core_->mpv || core_->starting || !core_->alive) return async::Future<bool>::value(false);
    core_->starting = true;
    // The promise belongs to the loop, as in destroy().
    auto* promise = new async::Promise<bool>();
    auto future = promise->future();
    runMaking_([setup = std::move(setup), core = core_, loop = core_->loop, promise] {
      mpv_handle* mpv = makeConfiguredMpv(setup);
      const bool posted = async::EventLoop::postIfAlive(loop, [core, mpv, promise] {
        std::unique_ptr<async::Promise<bool>> done(promise);
        core->starting = false;
        if (!core->alive) {
          // Destroyed while it was being made: end it as destroy() would.
          auto waiter = std::move(core->destroyedWhileStarting);
          std::thread([mpv, loop = core->loop, waiter] {
            if (mpv) endMpv(mpv);
            if (waiter) async::EventLoop::postIfAlive(loop, [waiter] { waiter->complete(); });
          }).detach();
          done->complete(false);
          return;
        }
        core->mpv = mpv;
        if (mpv) {
          // Events queued while it was being made wait in libmpv's queue:
          // one drain delivers them, later ones wake the handle.
          core->drainQueued = true;
          mpv_set_wakeup_callback(mpv, &LibmpvHandle::wakeup, core.get());
          async::EventLoop::postIfAlive(core->loop, [core] { drain(core); });
        }
        done->complete(mpv != nullptr);
      });
      if (!posted && mpv) mpv_terminate_destroy(mpv);
    });
    return future;
  }

  // The setup's parts one by one, for a handle that start() already made.
  bool setOption(const std::string& name, const std::string& value) override {
    return ready() && mpv_set_option_string(core_->mpv, name.c_str(), value.c_str()) >= 0;
  }
  bool initialize() override { return ready() && mpv_initialize(core_->mpv) >= 0; }
  void setProperty(const std::string& name, const std::string& value) override {
    if (ready()) mpv_set_property_string(core_->mpv, name.c_str(), value.c_str());
  }
  // libmpv runs queued requests in their order; the reply event is dropped.
  void setPropertyQueued(const std::string& name, const std::string& value) override {
    if (!ready()) return;
    const char* text = value.c_str();
    mpv_set_property_async(core_->mpv, 0, name.c_str(), MPV_FORMAT_STRING, &text);
  }
  std::string getProperty(const std::string& name) override {
    if (!ready()) return "";
    char* v = mpv_get_property_string(core_->mpv, name.c_str());
    if (!v) return "";
    std::string s = v;
    mpv_free(v);
    return s;
  }
  void command(const std::vector<std::string>& args) override {
    if (!ready()) return;
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    mpv_command(core_->mpv, argv.data());
  }
  void observe(const std::string& name, MpvFormat format) override {
    if (ready()) mpv_observe_property(core_->mpv, 0, name.c_str(), mpvFormatOf(format));
  }
  void requestLogMessages(const std::string& minLevel) override {
    if (ready()) mpv_request_log_messages(core_->mpv, minLevel.c_str());
  }
  void setEventHandler(std::function<void(const MpvEvent&)> handler) override {
    core_->handler = std::move(handler);
  }

  async::Future<void> destroy() override {
    if (!core_->alive) return async::Future<void>::value();
    core_->alive = false;
    core_->handler = nullptr;
    if (!core_->mpv) {
      if (!core_->starting) return async::Future<void>::value();
      core_->destroyedWhileStarting = std::make_shared<async::Promise<void>>();
      return core_->destroyedWhileStarting->future();
    }
    mpv_set_wakeup_callback(core_->mpv, nullptr, nullptr);
    // mpv_terminate_destroy waits for the audio output to close; keep it off
    // the loop thread. The promise belongs to the loop: it is completed and
    // freed only in the task posted back, and left behind when the loop went.
    auto* promise = new async::Promise<void>();
    auto future = promise->future();
    mpv_handle* mpv = core_->mpv;
    std::thread([mpv, loop = core_->loop, promise] {
      endMpv(mpv);
      async::EventLoop::postIfAlive(loop, [promise] { std::unique_ptr<async::Promise<void>>(promise)->complete(); });
    }).detach();
    return future;
  }

 private:
  bool ready() const { return core_->alive && core_->mpv; }

  static void wakeup(void* ctx) {
    auto* core = static_cast<Core*>(ctx);
    if (core->drainQueued.exchange(true)) return;
    auto strong = core->self.lock();
    if (!strong) return;
    async::EventLoop::postIfAlive(core->loop, [strong] { drain(strong); });
  }

  std::shared_ptr<Core> core_;
  MakingRunner runMaking_;
};

}  // namespace

async::Future<bool> MpvHandle::start(MpvSetup setup) {
  for (const auto& [name, value] : setup.options) setOption(name, value);
  if (!initialize()) return async::Future<bool>::value(false);
  for (const auto& [name, value] : setup.properties) setProperty(name, value);
  if (!setup.logLevel.empty()) requestLogMessages(setup.logLevel);
  for (const auto& [name, format] : setup.observed) observe(name, format);
  return async::Future<bool>::value(true);
}

MpvHandleFactory libmpvHandleFactory(MakingRunner runMaking) {
  if (!runMaking) runMaking = [](std::function<void()> making) { std::thread(std::move(making)).detach(); };
  return [runMaking]() -> std::unique_ptr<MpvHandle> { return std::make_unique<LibmpvHandle>(runMaking); };
}

bool libmpvAvailable() {
  mpv_handle* mpv = mpv_create();
  if (!mpv) return false;
  mpv_destroy(mpv);
  return true;
}

}  // namespace yosk::quenza_mpvlink
