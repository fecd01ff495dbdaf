/*
 * Runs one table of sample errors through gatewayDisconnectCategoryOf and compares each result
 * with the expected category.
 */
#include <gtest/gtest.h>

#include "core/network/http/transport_errors.h"
#include "core/utils/errors.h"
#include "features/gateway/data/gateway_error_category.h"

namespace yosk::gateway {
namespace {

using C = GatewayDisconnectCategory;

TEST(GatewayErrorCategoryTest, EachErrorFallsInItsCategory) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    C category;
  };
  // Wraps an RPC error with the given code; the message "x" plays no part in the category.
  const auto connect = [](ConnectCode code) { return std::make_exception_ptr(ConnectError(code, "x")); };
  // Besides the mapped errors, the table pins those that must stay unknown: a TLS failure isn't
  // counted as network, and 42 checks that a thrown non-exception reaches the catch-all. The null
  // entry covers the early return.
  const Case cases[] = {
      {"time-out", std::make_exception_ptr(TimeoutError()), C::timeout},
      {"permission denied", connect(ConnectCode::permissionDenied), C::authRejected},
      {"unauthenticated", connect(ConnectCode::unauthenticated), C::authRejected},
      {"deadline exceeded", connect(ConnectCode::deadlineExceeded), C::timeout},
      {"unavailable", connect(ConnectCode::unavailable), C::network},
      {"socket", std::make_exception_ptr(network::SocketError("reset", 104)), C::network},
      {"http protocol", std::make_exception_ptr(network::HttpProtocolError("cut short")), C::network},
      {"tls", std::make_exception_ptr(network::TlsError("bad")), C::unknown},
      {"internal", connect(ConnectCode::internal), C::unknown},
      {"canceled", connect(ConnectCode::canceled), C::unknown},
      {"resource exhausted", connect(ConnectCode::resourceExhausted), C::unknown},
      {"state error", std::make_exception_ptr(StateError("x")), C::unknown},
      {"not an exception", std::make_exception_ptr(42), C::unknown},
      {"plain end", nullptr, C::unknown},
  };
  for (const auto& c : cases) {
    // The loop shares one expectation, so the name is what tells which row failed.
    EXPECT_EQ(gatewayDisconnectCategoryOf(c.error), c.category) << c.name;
  }
}

}  // namespace
}  // namespace yosk::gateway
