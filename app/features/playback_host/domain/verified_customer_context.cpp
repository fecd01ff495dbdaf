/*
 * Holds a customer's id, name and confirmation time, and converts them to and from JSON. Reading
 * checks the object's shape and value types first and then goes through the constructor, so values
 * from a document meet the same rules as values passed in directly.
 */
#include "features/playback_host/domain/verified_customer_context.h"

#include <utility>

#include "core/utils/errors.h"
#include "core/utils/opaque_id.h"
#include "core/utils/utf16.h"
#include "features/playback_host/domain/canonical_json.h"

namespace yosk::playback_host {
namespace {

constexpr std::string_view kContext = "customer_context";

}  // namespace

VerifiedCustomerContext::VerifiedCustomerContext(std::string customerId, std::string customerName,
                                                 std::int64_t verifiedAtUnixMilliseconds)
    : customerId_(utils::requireOpaqueId(customerId, "customer_id")),
      customerName_(std::move(customerName)),
      verifiedAtUnixMilliseconds_(verifiedAtUnixMilliseconds) {
  // Tests the member, because the parameter has already been moved from.
  if (!utils::isTrimmedNonEmpty(customerName_)) {
    throw ArgumentError("customerName", "must be a non-empty trimmed value", customerName_);
  }
  if (verifiedAtUnixMilliseconds_ <= 0) {
    throw ArgumentError("verifiedAtUnixMilliseconds", "must be positive",
                        std::to_string(verifiedAtUnixMilliseconds_));
  }
}

nlohmann::json VerifiedCustomerContext::toJson() const {
  return {{"customer_id", customerId_},
          {"customer_name", customerName_},
          {"verified_at_unix_milliseconds", verifiedAtUnixMilliseconds_}};
}

VerifiedCustomerContext VerifiedCustomerContext::fromJson(const nlohmann::json& value) {
  const auto object = requireJsonObject(value, kContext);
  requireExactKeys(object, {"customer_id", "customer_name", "verified_at_unix_milliseconds"}, kContext);
  // Only emptiness is refused here, as a format error. A name such as "Acme " passes this step and
  // fails in the constructor with an ArgumentError, so callers have to expect both error types.
  auto customerId = requireNonEmptyString(object, "customer_id", kContext);
  auto customerName = requireNonEmptyString(object, "customer_name", kContext);
  const auto verifiedAt = requirePositiveInt(object, "verified_at_unix_milliseconds", kContext);
  return VerifiedCustomerContext(std::move(customerId), std::move(customerName), verifiedAt);
}

}  // namespace yosk::playback_host
