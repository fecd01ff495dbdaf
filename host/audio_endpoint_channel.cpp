/*
 * Answers requests for the list of audio outputs and pushes that list to one listener whenever it
 * changes. Both paths collect afresh from the inventory, and a null inventory or a failed
 * collection becomes the same error on either. Change notices start on the inventory's thread and
 * are posted to the UI thread, where EmitInventory compares the new list with the last one sent.
 * Dispose ends all of this once, and the destructor calls it too.
 */
#include "host/audio_endpoint_channel.h"

namespace yosk::host {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;

namespace {
constexpr const char* kFailedCode = "endpoint_inventory_failed";
constexpr const char* kFailedMessage = "Unable to enumerate Windows audio outputs.";
}  // namespace

EncodableValue encodeRenderEndpoints(const std::vector<RenderEndpoint>& endpoints) {
  EncodableList list;
  for (const auto& e : endpoints) {
    list.push_back(EncodableMap{
        {"id", e.id}, {"label", e.label}, {"hardwareParent", e.hardwareParent}, {"isDefault", e.isDefault}});
  }
  return list;
}

AudioEndpointChannel::AudioEndpointChannel(channels::BinaryMessenger& messenger,
                                           std::unique_ptr<EndpointInventory> inventory, PostToUi postToUi)
    : callbackState_(std::make_shared<CallbackState>()),
      inventory_(std::move(inventory)),
      postToUi_(std::move(postToUi)),
      methodChannel_(messenger, kEndpointsChannel),
      eventChannel_(messenger, kEndpointsEventsChannel) {
  if (inventory_) {
    // The callbacks hold the shared state weakly and test it twice: before posting, and again when
    // the posted task runs, because Dispose may come between the two. The flag lives outside the
    // channel so that a late task can read it after the channel is gone.
    std::weak_ptr<CallbackState> weak = callbackState_;
    inventory_->startWatching([this, weak] {
      auto state = weak.lock();
      if (!state || state->disposed) return;
      postToUi_([this, weak] {
        auto s = weak.lock();
        if (s && !s->disposed) OnEndpointsChanged();
      });
    });
  }
  methodChannel_.setMethodCallHandler(
      [this](const channels::MethodCall& call, channels::MethodResult result) { HandleMethodCall(call, std::move(result)); });
  eventChannel_.setStreamHandler(
      {[this](const EncodableValue&, std::unique_ptr<channels::EventSink> sink) { OnListen(std::move(sink)); },
       [this](const EncodableValue&) { OnCancel(); }});
}

AudioEndpointChannel::~AudioEndpointChannel() { Dispose(); }

// Arguments are ignored. lastSent_ stays untouched, so a call never holds back a later event.
void AudioEndpointChannel::HandleMethodCall(const channels::MethodCall& call, channels::MethodResult result) {
  if (call.method != "listRenderEndpoints") return result.notImplemented();
  auto endpoints = inventory_ ? inventory_->collect() : std::nullopt;
  if (!endpoints) return result.error(kFailedCode, kFailedMessage);
  result.success(encodeRenderEndpoints(*endpoints));
}

void AudioEndpointChannel::OnListen(std::unique_ptr<channels::EventSink> sink) {
  sink_ = std::move(sink);
  // A new listener has received nothing yet, so it gets the current list even if the previous
  // listener had the same one.
  lastSent_.reset();
  EmitInventory();
}

void AudioEndpointChannel::OnCancel() {
  sink_.reset();
  lastSent_.reset();
}

void AudioEndpointChannel::OnEndpointsChanged() { EmitInventory(); }

void AudioEndpointChannel::EmitInventory() {
  if (disposed_) return;
  auto endpoints = inventory_ ? inventory_->collect() : std::nullopt;
  if (disposed_ || !sink_) return;
  if (endpoints) {
    // The server also reports a sink that merely starts or stops playing;
    // the same list again is no change of the outputs, and the app treats
    // every list it gets as one (a listen test fails on it).
    if (lastSent_ == endpoints) return;
    lastSent_ = endpoints;
    sink_->success(encodeRenderEndpoints(*endpoints));
  } else {
    // Forgetting the list makes recovery visible: list A, a failure, then list A again gives three
    // events.
    lastSent_.reset();
    sink_->error(kFailedCode, kFailedMessage);
  }
}

void AudioEndpointChannel::Dispose() {
  // The exchange lets only the first call through, so an explicit Dispose followed by the
  // destructor does the work once.
  if (disposed_.exchange(true)) return;
  callbackState_->disposed = true;
  methodChannel_.setMethodCallHandler(nullptr);
  eventChannel_.setStreamHandler({});
  sink_.reset();
  if (inventory_) inventory_->stopWatching();
}

}  // namespace yosk::host
