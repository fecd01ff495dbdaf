#pragma once
// The sign-in and listing calls of the account sign-in on the player, each
// one unary call; the service's error reaches the caller unchanged.
#include <memory>
#include <string>

#include "core/async/future.h"
#include "core/di/di.h"
#include "gen/rpc/transport.h"
#include "yosk/music/v1/auth.pb.h"
#include "yosk/music/v1/customer.pb.h"

namespace yosk::pairing {

class LoginRemoteDatasource {
 public:
  LoginRemoteDatasource(std::shared_ptr<rpc::Transport> auth, std::shared_ptr<rpc::Transport> zones,
                        std::shared_ptr<rpc::Transport> branches)
      : auth_(std::move(auth)), zones_(std::move(zones)), branches_(std::move(branches)) {}
  virtual ~LoginRemoteDatasource() = default;

  virtual async::Future<music::v1::LoginResponse> login(const std::string& email, const std::string& password);
  virtual async::Future<music::v1::ListBranchesResponse> listBranches(const std::string& customerId);
  virtual async::Future<music::v1::ListZonesResponse> listZones(const std::string& customerId);

 private:
  std::shared_ptr<rpc::Transport> auth_;
  std::shared_ptr<rpc::Transport> zones_;
  std::shared_ptr<rpc::Transport> branches_;
};

extern const di::Provider<std::shared_ptr<LoginRemoteDatasource>> loginRemoteDatasourceProvider;

}  // namespace yosk::pairing
