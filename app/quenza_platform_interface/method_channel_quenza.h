#pragma once
// The default platform over named method channels. It stays registered only
// until start-up installs the libmpv adapter; on this system no host handler
// answers its channels, so every call fails with the missing-handler error
// unless a transport is given.
#include <functional>
#include <optional>

#include "quenza_platform_interface/quenza_platform.h"

namespace yosk::quenza {

inline constexpr const char* kChannelPrefix = "co.yosk.music.quenza";

// The messenger side: invokes `method` on `channel` with `arguments` and
// completes with the reply (null when the handler replied with nothing);
// subscribes to an event channel's maps.
struct MethodChannelTransport {
  std::function<async::Future<Json>(const std::string& channel, const std::string& method,
                                    const Json& arguments)>
      invoke;
  std::function<async::Stream<Json>(const std::string& channel)> events;
};

class MethodChannelQuenza : public QuenzaPlatform {
 public:
  explicit MethodChannelQuenza(std::optional<MethodChannelTransport> transport = std::nullopt);

  async::Future<std::shared_ptr<AudioPlayerPlatform>> init(InitRequest request) override;
  async::Future<DisposePlayerResponse> disposePlayer(DisposePlayerRequest request) override;
  async::Future<DisposeAllPlayersResponse> disposeAllPlayers(DisposeAllPlayersRequest request) override;

  // Calls `method` and requires a map reply.
  static async::Future<Json> invokeMap(const std::optional<MethodChannelTransport>& transport,
                                       const std::string& channel, const std::string& method,
                                       const Json& arguments);

 private:
  std::optional<MethodChannelTransport> transport_;
};

}  // namespace yosk::quenza
