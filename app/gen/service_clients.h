#pragma once
// Typed clients of the 12 services: one class per service, named after it
// with "Client" appended, with one operation per unary call in lowerCamelCase
// (DeviceServiceClient::registerDevice). An operation encodes the request,
// sends it through the client's transport to the call's path and completes
// with the decoded, closed-enum-normalised response; it fails with the
// transport's error, or with FormatError when the answer does not decode.
// The server stream DeviceGatewayService::Subscribe has no operation: open it
// with openServerStream and its description.
#include <memory>
#include <utility>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "gen/closed_enums.h"
#include "gen/rpc/transport.h"
#include "gen/service_descriptors.h"

namespace yosk::music::v1 {

// Runs one unary call of `method` on `transport`.
template <class Req, class Resp>
async::Future<Resp> callUnary(rpc::Transport& transport, const Method<Req, Resp>& method, const Req& request,
                              rpc::CallOptions options = {}) {
  return transport.unary(method.info, request.SerializeAsString(), std::move(options))
      .then([](const std::string& bytes) { return decodeMessage<Resp>(bytes); });
}

// The messages of `raw` decoded as `Resp`, buffered until the result is
// listened to. An error ends the result; cancelling the result cancels `raw`.
template <class Resp>
async::Stream<Resp> decodedStream(async::Stream<std::string> raw) {
  auto out = async::StreamController<Resp>::singleSubscription(true);
  auto upstream = std::make_shared<async::Subscription>();
  std::weak_ptr<async::Subscription> weakUpstream = upstream;
  *upstream = raw.listen(
      [out, weakUpstream](const std::string& bytes) {
        if (out.isClosed()) return;
        try {
          out.add(decodeMessage<Resp>(bytes));
        } catch (...) {
          out.addError(std::current_exception());
          out.close();
          if (auto up = weakUpstream.lock()) up->cancel();
        }
      },
      [out](std::exception_ptr error) {
        if (out.isClosed()) return;
        out.addError(std::move(error));
        out.close();
      },
      [out] {
        if (!out.isClosed()) out.close();
      });
  // Held by the result until it ends or its listener cancels.
  out.setOnCancel([upstream] { upstream->cancel(); });
  return out.stream();
}

// Opens the server stream of `method`; each message arrives decoded and
// normalised, and one that does not decode ends the stream with FormatError.
template <class Req, class Resp>
async::Future<async::Stream<Resp>> openServerStream(rpc::Transport& transport, const Method<Req, Resp>& method,
                                                    const Req& request, rpc::CallOptions options = {}) {
  return transport.stream(method.info, request.SerializeAsString(), std::move(options))
      .then([](const rpc::StreamResponse& response) { return decodedStream<Resp>(response.messages); });
}

// What every client holds: the transport its calls go through.
class ServiceClient {
 public:
  explicit ServiceClient(std::shared_ptr<rpc::Transport> transport) : transport_(std::move(transport)) {}
  const std::shared_ptr<rpc::Transport>& transport() const { return transport_; }

 private:
  std::shared_ptr<rpc::Transport> transport_;
};

#define YOSK_V1_CLIENT_OPERATION_unary(Service, Call, lower)                                   \
  async::Future<Call##Response> lower(const Call##Request& request, rpc::CallOptions options = {}) const { \
    return callUnary(*transport(), Service::Call, request, std::move(options));               \
  }
#define YOSK_V1_CLIENT_OPERATION_serverStream(Service, Call, lower)
#define YOSK_V1_CLIENT_OPERATION(Service, Call, lower, kind) YOSK_V1_CLIENT_OPERATION_##kind(Service, Call, lower)

#define YOSK_V1_DECLARE_CLIENT(Service, CALLS)        \
  class Service##Client : public ServiceClient {      \
   public:                                            \
    using ServiceClient::ServiceClient;               \
    CALLS(YOSK_V1_CLIENT_OPERATION)                   \
  };

YOSK_V1_DECLARE_CLIENT(DeviceService, YOSK_V1_DEVICE_SERVICE_CALLS)
YOSK_V1_DECLARE_CLIENT(DeviceGatewayService, YOSK_V1_DEVICE_GATEWAY_SERVICE_CALLS)
YOSK_V1_DECLARE_CLIENT(CustomerService, YOSK_V1_CUSTOMER_SERVICE_CALLS)
YOSK_V1_DECLARE_CLIENT(ZoneService, YOSK_V1_ZONE_SERVICE_CALLS)
YOSK_V1_DECLARE_CLIENT(BranchService, YOSK_V1_BRANCH_SERVICE_CALLS)
YOSK_V1_DECLARE_CLIENT(PlaybackService, YOSK_V1_PLAYBACK_SERVICE_CALLS)
YOSK_V1_DECLARE_CLIENT(CatalogService, YOSK_V1_CATALOG_SERVICE_CALLS)
YOSK_V1_DECLARE_CLIENT(ChannelService, YOSK_V1_CHANNEL_SERVICE_CALLS)
YOSK_V1_DECLARE_CLIENT(ScheduleService, YOSK_V1_SCHEDULE_SERVICE_CALLS)
YOSK_V1_DECLARE_CLIENT(StationService, YOSK_V1_STATION_SERVICE_CALLS)
YOSK_V1_DECLARE_CLIENT(ReportingService, YOSK_V1_REPORTING_SERVICE_CALLS)
YOSK_V1_DECLARE_CLIENT(AuthService, YOSK_V1_AUTH_SERVICE_CALLS)

#undef YOSK_V1_DECLARE_CLIENT
#undef YOSK_V1_CLIENT_OPERATION
#undef YOSK_V1_CLIENT_OPERATION_serverStream
#undef YOSK_V1_CLIENT_OPERATION_unary

}  // namespace yosk::music::v1
