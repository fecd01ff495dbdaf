/*
 * Answers service calls from fields a test can change at any time. A transport made here forwards
 * each unary call to `answer()`, which logs it, handles Login and Refresh by their own proof, and
 * requires a live access token for the rest. Tokens come from `mint()` and live in two sets, so
 * expiring access leaves the refresh tokens usable. The object must be owned by a shared pointer
 * before a transport is requested, since transports and waiting refreshes share ownership of it.
 */
#pragma once
// The setup account's side of the service in memory: Login, Refresh, Me,
// GetCustomer, ListBranches, ListZones and ListDevices, answered on the
// loop. One transport per bearer proof, so that an expired access token is
// refused as the service refuses it. Refresh can be held or scripted to fail.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/utils/errors.h"
#include "gen/rpc/transport.h"
#include "yosk/music/v1/auth.pb.h"
#include "yosk/music/v1/customer.pb.h"
#include "yosk/music/v1/device.pb.h"

namespace yosk::playback_host::testing {

class FakeSetupService : public std::enable_shared_from_this<FakeSetupService> {
 public:
  std::string email = "owner@cafe.test";
  std::string password = "secret";
  std::string customerId = "0b6f8a3e-5c1d-4f2a-9e7b-3d4c5b6a7f80";
  std::string customerName = "Cafe Lumen";
  std::vector<music::v1::Branch> branches;
  std::vector<music::v1::Zone> zones;
  // Number of devices to list for each zone id; only the count matters, as the listed devices
  // carry nothing but their zone.
  std::map<std::string, int> devicesInZone;
  std::set<std::string> liveAccess;
  std::set<std::string> liveRefresh;
  int issued = 0;
  std::vector<std::string> calls;
  // The next Refresh answers: an error, an answer of its own, or waits.
  std::optional<ConnectError> refreshError;
  // Used only when no error is set. Both settings stay in force until the test clears them, and
  // neither uses up the refresh token that was sent.
  std::optional<music::v1::RefreshResponse> refreshAnswer;
  bool holdRefresh = false;
  std::vector<async::Promise<void>> heldRefreshes;
  // Listings fail with this (a network failure, say).
  std::exception_ptr listingError;
  // RevokeDevice fails with this, or answers this device instead of the requested one.
  std::optional<ConnectError> revokeError;
  std::optional<std::string> revokeAnswersDevice;
  std::vector<std::string> revoked;

  // Counts refused and failed calls too, since the log is written before anything is checked.
  int count(const std::string& call) const {
    int n = 0;
    for (const auto& c : calls) n += c == call;
    return n;
  }
  void expireAccess() { liveAccess.clear(); }
  // Answers the refreshes waiting now but leaves `holdRefresh` as it is, so a later one waits
  // again unless the test clears the flag. The list is moved out first because a completion may
  // add to it.
  void releaseRefreshes() {
    auto held = std::move(heldRefreshes);
    for (auto& p : held) p.complete();
  }

  // The pair shares one number: the first call gives access-1 and refresh-1, the next access-2 and
  // refresh-2. Earlier tokens stay live until they are removed.
  std::pair<std::string, std::string> mint() {
    const auto n = std::to_string(++issued);
    liveAccess.insert("access-" + n);
    liveRefresh.insert("refresh-" + n);
    return {"access-" + n, "refresh-" + n};
  }

  // Carries one fixed bearer. After a refresh the new access token needs a new channel, because
  // this one keeps sending the old token.
  class Channel : public rpc::Transport {
   public:
    Channel(std::shared_ptr<FakeSetupService> service, std::optional<std::string> bearer)
        : service_(std::move(service)), bearer_(std::move(bearer)) {}
    async::Future<std::string> unary(const rpc::MethodInfo& method, std::string request, rpc::CallOptions) override {
      return service_->answer(std::string(method.name), request, bearer_);
    }
    async::Future<rpc::StreamResponse> stream(const rpc::MethodInfo&, std::string, rpc::CallOptions) override {
      return async::Future<rpc::StreamResponse>::error(StateError("no streams"));
    }

   private:
    std::shared_ptr<FakeSetupService> service_;
    std::optional<std::string> bearer_;
  };

  std::shared_ptr<rpc::Transport> publicTransport() { return std::make_shared<Channel>(shared_from_this(), std::nullopt); }
  std::shared_ptr<rpc::Transport> bearerTransport(const std::string& proof) {
    return std::make_shared<Channel>(shared_from_this(), proof);
  }

  async::Future<std::string> answer(const std::string& call, const std::string& request,
                                    const std::optional<std::string>& bearer) {
    using async::Future;
    // Logged ahead of the checks, so a test can see that a call was attempted even when it was
    // refused.
    calls.push_back(call);
    const auto fail = [](ConnectCode code, const char* m) { return Future<std::string>::error(ConnectError(code, m)); };
    if (call == "Login") {
      music::v1::LoginRequest r;
      r.ParseFromString(request);
      if (r.email() != email || r.password() != password) return fail(ConnectCode::unauthenticated, "bad credentials");
      music::v1::LoginResponse out;
      auto [a, f] = mint();
      out.set_access_token(a);
      out.set_refresh_token(f);
      out.mutable_user()->set_customer_id(customerId);
      return Future<std::string>::value(out.SerializeAsString());
    }
    if (call == "Refresh") {
      music::v1::RefreshRequest r;
      r.ParseFromString(request);
      // The scripted answers and the live tokens are read when this runs. For a held refresh that
      // is at release, so a test may choose the outcome while the call is waiting.
      auto respond = [self = shared_from_this(), token = r.refresh_token()]() -> Future<std::string> {
        if (self->refreshError) return Future<std::string>::error(*self->refreshError);
        if (self->refreshAnswer) return Future<std::string>::value(self->refreshAnswer->SerializeAsString());
        // A refresh token works once: sending refresh-1 removes it and mints a new pair, and
        // sending refresh-1 again is refused as unauthenticated.
        if (!self->liveRefresh.erase(token)) {
          return Future<std::string>::error(ConnectError(ConnectCode::unauthenticated, "refresh token rejected"));
        }
        music::v1::RefreshResponse out;
        auto [a, f] = self->mint();
        out.set_access_token(a);
        out.set_refresh_token(f);
        return Future<std::string>::value(out.SerializeAsString());
      };
      if (!holdRefresh) return respond();
      heldRefreshes.emplace_back();
      // The future is taken while this promise is still the last in the list; later refreshes
      // append their own.
      return heldRefreshes.back().future().then(respond);
    }
    // Login and Refresh have returned by now, as they must work without live access. A public
    // channel has no bearer and is refused here in the same way as an expired one.
    if (!bearer || !liveAccess.contains(*bearer)) return fail(ConnectCode::unauthenticated, "access token expired");
    if (call == "RevokeDevice") {
      music::v1::RevokeDeviceRequest r;
      r.ParseFromString(request);
      // Checked before the device is noted, so `revoked` holds only the revocations that were
      // accepted.
      if (revokeError) return Future<std::string>::error(*revokeError);
      revoked.push_back(r.device_id());
      music::v1::RevokeDeviceResponse out;
      out.mutable_device()->set_id(revokeAnswersDevice.value_or(r.device_id()));
      return Future<std::string>::value(out.SerializeAsString());
    }
    // Me and GetCustomer are spared, so a test can let the account load and fail only what is
    // listed under it. RevokeDevice has been handled above and is not affected either.
    if (listingError && call != "Me" && call != "GetCustomer") return Future<std::string>::error(listingError);
    if (call == "Me") {
      music::v1::MeResponse out;
      out.mutable_user()->set_customer_id(customerId);
      return Future<std::string>::value(out.SerializeAsString());
    }
    if (call == "GetCustomer") {
      music::v1::GetCustomerResponse out;
      out.mutable_customer()->set_id(customerId);
      out.mutable_customer()->set_name(customerName);
      return Future<std::string>::value(out.SerializeAsString());
    }
    if (call == "ListBranches") {
      music::v1::ListBranchesResponse out;
      for (const auto& b : branches) *out.add_branches() = b;
      return Future<std::string>::value(out.SerializeAsString());
    }
    if (call == "ListZones") {
      music::v1::ListZonesResponse out;
      for (const auto& z : zones) *out.add_zones() = z;
      return Future<std::string>::value(out.SerializeAsString());
    }
    if (call == "ListDevices") {
      music::v1::ListDevicesRequest r;
      r.ParseFromString(request);
      music::v1::ListDevicesResponse out;
      // A zone missing from the map counts as zero and gives an empty list; the lookup also adds
      // it to the map.
      for (int i = 0; i < devicesInZone[r.zone_id()]; ++i) out.add_devices()->set_zone_id(r.zone_id());
      return Future<std::string>::value(out.SerializeAsString());
    }
    // Makes a call this double does not know fail visibly with an error code instead of an empty
    // answer.
    return fail(ConnectCode::unimplemented, "unexpected call");
  }
};

}  // namespace yosk::playback_host::testing
