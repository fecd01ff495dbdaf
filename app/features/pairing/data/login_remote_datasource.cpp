/*
 * Sends the account sign-in and then the customer's branch and zone lists, each over its own
 * transport. The listings take the customer id from the caller; nothing from the login answer is
 * kept here.
 */
#include "features/pairing/data/login_remote_datasource.h"

#include "core/network/rpc/service_providers.h"
#include "gen/service_clients.h"

namespace yosk::pairing {

namespace v1 = music::v1;

// Email and password go out exactly as given, with no trimming or case change, so spaces around a
// password count.
async::Future<v1::LoginResponse> LoginRemoteDatasource::login(const std::string& email, const std::string& password) {
  v1::LoginRequest request;
  request.set_email(email);
  request.set_password(password);
  request.set_client(v1::LOGIN_CLIENT_APP);
  return v1::AuthServiceClient(auth_).login(request);
}

async::Future<v1::ListBranchesResponse> LoginRemoteDatasource::listBranches(const std::string& customerId) {
  v1::ListBranchesRequest request;
  request.set_customer_id(customerId);
  return v1::BranchServiceClient(branches_).listBranches(request);
}

async::Future<v1::ListZonesResponse> LoginRemoteDatasource::listZones(const std::string& customerId) {
  v1::ListZonesRequest request;
  request.set_customer_id(customerId);
  return v1::ZoneServiceClient(zones_).listZones(request);
}

const di::Provider<std::shared_ptr<LoginRemoteDatasource>> loginRemoteDatasourceProvider(
    "loginRemoteDatasourceProvider", [](di::Ref ref) {
      // The order must match the constructor's auth, zones, branches: all three are the same type,
      // so a swap would compile and send calls over the wrong transport.
      return std::make_shared<LoginRemoteDatasource>(ref.watch(network::authServiceClientProvider),
                                                     ref.watch(network::zoneServiceClientProvider),
                                                     ref.watch(network::branchServiceClientProvider));
    });

}  // namespace yosk::pairing
