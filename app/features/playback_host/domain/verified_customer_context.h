#pragma once
// The customer that the service confirmed a host or player belongs to.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace yosk::playback_host {

class VerifiedCustomerContext {
 public:
  // FormatError for an id that is no opaque identifier; ArgumentError
  // "customerName" for a blank or untrimmed name, "verifiedAtUnixMilliseconds"
  // for a time not after the epoch.
  VerifiedCustomerContext(std::string customerId, std::string customerName,
                          std::int64_t verifiedAtUnixMilliseconds);

  const std::string& customerId() const { return customerId_; }
  const std::string& customerName() const { return customerName_; }
  std::int64_t verifiedAtUnixMilliseconds() const { return verifiedAtUnixMilliseconds_; }

  nlohmann::json toJson() const;
  // The object of the key "customer_context" in a manifest or descriptor.
  static VerifiedCustomerContext fromJson(const nlohmann::json& value);

  bool operator==(const VerifiedCustomerContext&) const = default;

 private:
  std::string customerId_;
  std::string customerName_;
  std::int64_t verifiedAtUnixMilliseconds_;
};

}  // namespace yosk::playback_host
