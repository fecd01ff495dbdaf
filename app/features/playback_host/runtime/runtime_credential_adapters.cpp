/*
 * Serves a player's token and pairing from what its runtime was given, and refuses what the
 * runtime may not do. Refusals come back as failed futures rather than exceptions, so callers
 * handle them like other failed calls.
 */
#include "features/playback_host/runtime/runtime_credential_adapters.h"

namespace yosk::playback_host {

std::string DeniedRuntimeTransport::message() const {
  return "Setup or owner-authorized RPC is unavailable in Device runtime " + deviceId_;
}

async::Future<std::string> DeniedRuntimeTransport::unary(const rpc::MethodInfo&, std::string, rpc::CallOptions) {
  return async::Future<std::string>::error(StateError(message()));
}

async::Future<rpc::StreamResponse> DeniedRuntimeTransport::stream(const rpc::MethodInfo&, std::string,
                                                                  rpc::CallOptions) {
  return async::Future<rpc::StreamResponse>::error(StateError(message()));
}

async::Future<std::optional<std::string>> RuntimeDeviceTokenStore::read() {
  // Asks the credential on each read instead of keeping a copy; without a snapshot the answer is
  // no token, not an error.
  auto snapshot = credential_->snapshot();
  return async::Future<std::optional<std::string>>::value(snapshot ? std::optional(snapshot->token) : std::nullopt);
}

async::Future<void> RuntimeDeviceTokenStore::write(std::string) {
  return async::Future<void>::error(StateError("Runtime credentials may only be rotated by a new Device descriptor"));
}

async::Future<void> RuntimeDeviceTokenStore::clear() {
  // The bool answer is dropped, so the clear completes normally whichever way the generation check
  // went.
  return credential_->clearIfGeneration(credential_->generation()).then([](bool) {});
}

async::Future<std::optional<network::PairedDeviceInfo>> RuntimePairedDeviceStore::read() {
  return async::Future<std::optional<network::PairedDeviceInfo>>::value(info_);
}

async::Future<void> RuntimePairedDeviceStore::write(network::PairedDeviceInfo) {
  return async::Future<void>::error(StateError("Runtime paired identity is immutable"));
}

async::Future<void> RuntimePairedDeviceStore::clear() {
  // Later reads answer none, and since write is refused, nothing in this store can bring the
  // pairing back.
  info_.reset();
  return async::Future<void>::value();
}

}  // namespace yosk::playback_host
