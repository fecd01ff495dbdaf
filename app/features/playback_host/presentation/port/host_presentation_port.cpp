/*
 * Chains the providers so that a published snapshot flows from the port to the screens. The
 * snapshot stream feeds the inventory revision, and the revision triggers the endpoint listing.
 * Selecting the revision alone stops other snapshot changes there, which matters because listing
 * again makes earlier selection ids invalid.
 */
#include "features/playback_host/presentation/port/host_presentation_port.h"

#include "core/utils/errors.h"

namespace yosk::playback_host {

const di::Provider<std::shared_ptr<HostPresentationPort>> hostPresentationPortProvider(
    "hostPresentationPortProvider", [](di::Ref) -> std::shared_ptr<HostPresentationPort> {
      throw StateError("hostPresentationPortProvider must be overridden on Windows");
    });

const di::StreamProvider<HostPresentationSnapshot> hostSnapshotProvider(
    "hostSnapshotProvider", [](di::Ref ref) {
      const auto port = ref.watch(hostPresentationPortProvider);
      auto out = async::StreamController<HostPresentationSnapshot>::singleSubscription(true);
      // changes() carries only later snapshots, so the current one is queued first; otherwise the
      // screens would stay loading until the next publication.
      out.add(port->snapshot());
      // The forwarding listener lives as long as the result's controller.
      auto upstream = std::make_shared<async::Subscription>();
      // A failed stream reaches the screens as the provider's error, so that
      // they offer a retry.
      *upstream = port->changes().listen([out, upstream](const HostPresentationSnapshot& s) { out.add(s); },
                                         [out](std::exception_ptr error) { out.addError(error); });
      // Stops the forwarding when the provider is disposed of or rebuilt, so an old listener does
      // not keep feeding an abandoned stream.
      ref.onDispose([upstream] { upstream->cancel(); });
      return out.stream();
    });

const di::Provider<std::int64_t> hostOutputInventoryRevisionProvider(
    "hostOutputInventoryRevisionProvider", [](di::Ref ref) -> std::int64_t {
      return ref.watch(hostSnapshotProvider.select([](const di::AsyncValue<HostPresentationSnapshot>& value) {
        const auto* settled = value.settled();
        // Going from loading to a first snapshot with revision 3 is seen as a change from 0 to 3.
        return settled ? settled->outputInventoryRevision : std::int64_t{0};
      }));
    });

const di::ProviderFamily<di::FutureProvider<std::vector<HostAudioEndpoint>>, std::optional<std::string>>
    hostOutputEndpointsProvider(
        "hostOutputEndpointsProvider",
        [](di::Ref ref, std::optional<std::string>) {
          // Watched only for its effect: the value is dropped, but a new revision runs this
          // function again.
          ref.watch(hostOutputInventoryRevisionProvider);
          return ref.watch(hostPresentationPortProvider)->listEndpoints();
        },
        di::Disposal::autoDispose);

const di::Provider<bool> windowsHostPlatformProvider("windowsHostPlatformProvider", [](di::Ref) { return true; });

}  // namespace yosk::playback_host
