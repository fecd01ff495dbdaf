// MpvHandle over libmpv's client API. libmpv calls the wakeup callback on its
// own threads; the callback only posts a drain task to the loop, which reads
// every queued event with mpv_wait_event(…, 0) and hands it to the handler.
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
};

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
  explicit LibmpvHandle(mpv_handle* mpv) : core_(std::make_shared<Core>()) {
    core_->mpv = mpv;
    core_->loop = async::EventLoop::current().handle();
    core_->self = core_;
    // libmpv calls the callback under its wakeup lock, so once the callback is
    // cleared (in destroy) none is running and the raw pointer is not used.
    mpv_set_wakeup_callback(mpv, &LibmpvHandle::wakeup, core_.get());
  }
  ~LibmpvHandle() override {
    if (core_->alive) (void)destroy();
  }

  bool setOption(const std::string& name, const std::string& value) override {
    return mpv_set_option_string(core_->mpv, name.c_str(), value.c_str()) >= 0;
  }
  bool initialize() override { return mpv_initialize(core_->mpv) >= 0; }
  void setProperty(const std::string& name, const std::string& value) override {
    if (core_->alive) mpv_set_property_string(core_->mpv, name.c_str(), value.c_str());
  }
  // libmpv runs queued requests in their order; the reply event is dropped.
  void setPropertyQueued(const std::string& name, const std::string& value) override {
    if (!core_->alive) return;
    const char* text = value.c_str();
    mpv_set_property_async(core_->mpv, 0, name.c_str(), MPV_FORMAT_STRING, &text);
  }
  std::string getProperty(const std::string& name) override {
    if (!core_->alive) return "";
    char* v = mpv_get_property_string(core_->mpv, name.c_str());
    if (!v) return "";
    std::string s = v;
    mpv_free(v);
    return s;
  }
  void command(const std::vector<std::string>& args) override {
    if (!core_->alive) return;
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    mpv_command(core_->mpv, argv.data());
  }
  void observe(const std::string& name, MpvFormat format) override {
    mpv_format f = MPV_FORMAT_NONE;
    switch (format) {
      case MpvFormat::flag: f = MPV_FORMAT_FLAG; break;
      case MpvFormat::int64: f = MPV_FORMAT_INT64; break;
      case MpvFormat::real: f = MPV_FORMAT_DOUBLE; break;
      case MpvFormat::text: f = MPV_FORMAT_STRING; break;
      case MpvFormat::deviceList: f = MPV_FORMAT_NODE; break;
    }
    mpv_observe_property(core_->mpv, 0, name.c_str(), f);
  }
  void requestLogMessages(const std::string& minLevel) override {
    mpv_request_log_messages(core_->mpv, minLevel.c_str());
  }
  void setEventHandler(std::function<void(const MpvEvent&)> handler) override {
    core_->handler = std::move(handler);
  }

  async::Future<void> destroy() override {
    if (!core_->alive) return async::Future<void>::value();
    core_->alive = false;
    core_->handler = nullptr;
    mpv_set_wakeup_callback(core_->mpv, nullptr, nullptr);
    // mpv_terminate_destroy waits for the audio output to close; keep it off
    // the loop thread. The promise belongs to the loop: it is completed and
    // freed only in the task posted back, and left behind when the loop went.
    auto* promise = new async::Promise<void>();
    auto future = promise->future();
    mpv_handle* mpv = core_->mpv;
    std::thread([mpv, loop = core_->loop, promise] {
      mpv_terminate_destroy(mpv);
      async::EventLoop::postIfAlive(loop, [promise] { std::unique_ptr<async::Promise<void>>(promise)->complete(); });
    }).detach();
    return future;
  }

 private:
  static void wakeup(void* ctx) {
    auto* core = static_cast<Core*>(ctx);
    if (core->drainQueued.exchange(true)) return;
    auto strong = core->self.lock();
    if (!strong) return;
    async::EventLoop::postIfAlive(core->loop, [strong] { drain(strong); });
  }

  std::shared_ptr<Core> core_;
};

}  // namespace

MpvHandleFactory libmpvHandleFactory() {
  return []() -> std::unique_ptr<MpvHandle> {
    mpv_handle* mpv = mpv_create();
    if (!mpv) return nullptr;
    return std::make_unique<LibmpvHandle>(mpv);
  };
}

}  // namespace yosk::quenza_mpvlink
