/*
 * Sorts an error by rethrowing it and letting typed catch clauses pick the category; RPC errors
 * are sorted further by their code.
 */
#include "features/gateway/data/gateway_error_category.h"

#include "core/network/http/transport_errors.h"
#include "core/utils/errors.h"

namespace yosk::gateway {

GatewayDisconnectCategory gatewayDisconnectCategoryOf(const std::exception_ptr& error) {
  // Rethrowing a null exception_ptr is undefined behaviour, so this case has to leave before the
  // try.
  if (!error) return GatewayDisconnectCategory::unknown;
  try {
    std::rethrow_exception(error);
  } catch (const TimeoutError&) {
    return GatewayDisconnectCategory::timeout;
  } catch (const ConnectError& e) {
    switch (e.code()) {
      case ConnectCode::permissionDenied:
      case ConnectCode::unauthenticated:
        return GatewayDisconnectCategory::authRejected;
      case ConnectCode::deadlineExceeded:
        return GatewayDisconnectCategory::timeout;
      case ConnectCode::unavailable:
        return GatewayDisconnectCategory::network;
      default:
        return GatewayDisconnectCategory::unknown;
    }
  } catch (const network::SocketError&) {
    return GatewayDisconnectCategory::network;
  } catch (const network::HttpProtocolError&) {
    return GatewayDisconnectCategory::network;
  } catch (...) {
    // Also takes thrown values that aren't exception classes, such as an int, so the rethrown
    // error doesn't leave this function.
    return GatewayDisconnectCategory::unknown;
  }
}

}  // namespace yosk::gateway
