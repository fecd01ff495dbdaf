/*
 * Turns the service's sign-in, list and registration responses into the pairing feature's own
 * types, so that the login controller handles no protobuf messages. Each method forwards to a
 * datasource and converts the response in a continuation; nothing is caught or retried here. The
 * function at the end builds the repository from the two datasources that the container supplies.
 */
#include "features/pairing/application/device_login_repository.h"

namespace yosk::pairing {

namespace v1 = music::v1;

async::Future<LoginResult> DeviceLoginRepositoryImpl::login(const std::string& email, const std::string& password) {
  return login_->login(email, password).then([](const v1::LoginResponse& response) {
    return LoginResult{response.access_token(), response.user().customer_id()};
  });
}

async::Future<std::vector<BranchOption>> DeviceLoginRepositoryImpl::listBranches(const std::string& customerId) {
  return login_->listBranches(customerId).then([](const v1::ListBranchesResponse& response) {
    std::vector<BranchOption> out;
    for (const auto& b : response.branches()) out.push_back(BranchOption{b.id(), b.name()});
    return out;
  });
}

async::Future<std::vector<ZoneOption>> DeviceLoginRepositoryImpl::listZones(const std::string& customerId) {
  return login_->listZones(customerId).then([](const v1::ListZonesResponse& response) {
    std::vector<ZoneOption> out;
    // The branch id stays with the zone because the login controller filters zones by it.
    for (const auto& z : response.zones()) out.push_back(ZoneOption{z.id(), z.name(), z.branch_id()});
    return out;
  });
}

async::Future<PairedDevice> DeviceLoginRepositoryImpl::registerDevice(const std::string& zoneId,
                                                                      const std::string& deviceName,
                                                                      const std::string&, const std::string&) {
  // The datasource takes the name before the zone. Both are strings, so the compiler would accept
  // them swapped.
  return device_->registerDevice(deviceName, zoneId).then([](const v1::RegisterDeviceResponse& response) {
    return pairedDeviceFromProto(response.device(), response.device_token(), response.zone_name());
  });
}

std::shared_ptr<DeviceLoginRepository> deviceLoginRepository(di::Ref ref) {
  return std::make_shared<DeviceLoginRepositoryImpl>(ref.watch(loginRemoteDatasourceProvider),
                                                     ref.watch(deviceRemoteDatasourceProvider));
}

}  // namespace yosk::pairing
