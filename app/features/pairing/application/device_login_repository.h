/*
 * Puts the calls of the account sign-in behind an interface, with an implementation that sends the
 * sign-in and the lists to one datasource and the registration to another. The login controller
 * gets the interface through the provider at the end, which tests override with a scripted
 * account. The calls feed one another: login() yields the customer id for both lists, and the id
 * of a listed zone goes into registerDevice().
 */
#pragma once
// The account sign-in's calls as the login controller needs them.
#include <memory>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/di/di.h"
#include "features/pairing/data/device_remote_datasource.h"
#include "features/pairing/data/login_remote_datasource.h"
#include "features/pairing/domain/login_state.h"
#include "features/pairing/domain/pairing_state.h"

namespace yosk::pairing {

class DeviceLoginRepository {
 public:
  virtual ~DeviceLoginRepository() = default;
  virtual async::Future<LoginResult> login(const std::string& email, const std::string& password) = 0;
  // Both in the service's order.
  virtual async::Future<std::vector<BranchOption>> listBranches(const std::string& customerId) = 0;
  // Asks by customer, not by branch: the zones come in one answer with their branchId, and the
  // controller narrows them to the chosen branch.
  virtual async::Future<std::vector<ZoneOption>> listZones(const std::string& customerId) = 0;
  // The result carries the device token besides the device's details.
  virtual async::Future<PairedDevice> registerDevice(const std::string& zoneId, const std::string& deviceName,
                                                     const std::string& platform, const std::string& appVersion) = 0;
};

class DeviceLoginRepositoryImpl : public DeviceLoginRepository {
 public:
  DeviceLoginRepositoryImpl(std::shared_ptr<LoginRemoteDatasource> login, std::shared_ptr<DeviceRemoteDatasource> device)
      : login_(std::move(login)), device_(std::move(device)) {}
  async::Future<LoginResult> login(const std::string& email, const std::string& password) override;
  async::Future<std::vector<BranchOption>> listBranches(const std::string& customerId) override;
  async::Future<std::vector<ZoneOption>> listZones(const std::string& customerId) override;
  // The datasource sends its own platform and version.
  async::Future<PairedDevice> registerDevice(const std::string& zoneId, const std::string& deviceName,
                                             const std::string& platform, const std::string& appVersion) override;

 private:
  std::shared_ptr<LoginRemoteDatasource> login_;
  std::shared_ptr<DeviceRemoteDatasource> device_;
};

std::shared_ptr<DeviceLoginRepository> deviceLoginRepository(di::Ref ref);
inline const auto deviceLoginRepositoryProvider =
    di::Provider<std::shared_ptr<DeviceLoginRepository>>("deviceLoginRepositoryProvider", deviceLoginRepository);

}  // namespace yosk::pairing
