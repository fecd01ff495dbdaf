#pragma once
// Stands in for the Windows render-endpoint channel: here PulseAudio sinks, under the Windows name.
// "co.yosk.music/windows_render_endpoints" answers listRenderEndpoints with
// the output inventory; its event channel ".../events" sends the inventory
// when the app listens and again after every change of that list the audio
// server reports.
// Thread: the UI thread. Change notifications arrive on the inventory's
// thread and only post (endpointsChangedMessage) to the UI thread.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/platform/channels/event_channel.h"
#include "core/platform/channels/method_channel.h"
#include "host/endpoint_inventory.h"

namespace yosk::host {

inline constexpr const char* kEndpointsChannel = "co.yosk.music/windows_render_endpoints";
inline constexpr const char* kEndpointsEventsChannel = "co.yosk.music/windows_render_endpoints/events";

channels::EncodableValue encodeRenderEndpoints(const std::vector<RenderEndpoint>& endpoints);

class AudioEndpointChannel {
 public:
  using PostToUi = std::function<void(std::function<void()>)>;

  AudioEndpointChannel(channels::BinaryMessenger& messenger, std::unique_ptr<EndpointInventory> inventory,
                       PostToUi postToUi);
  ~AudioEndpointChannel();

  void HandleMethodCall(const channels::MethodCall& call, channels::MethodResult result);
  void OnListen(std::unique_ptr<channels::EventSink> sink);
  void OnCancel();
  void OnEndpointsChanged();
  void EmitInventory();
  void Dispose();

 private:
  struct CallbackState {
    std::atomic<bool> disposed{false};
  };

  std::shared_ptr<CallbackState> callbackState_;
  std::unique_ptr<EndpointInventory> inventory_;
  PostToUi postToUi_;
  channels::MethodChannel methodChannel_;
  channels::EventChannel eventChannel_;
  std::unique_ptr<channels::EventSink> sink_;
  // The list this listener got last; none before the first and after a failure.
  std::optional<std::vector<RenderEndpoint>> lastSent_;
  std::atomic<bool> disposed_{false};
};

}  // namespace yosk::host
