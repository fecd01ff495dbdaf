/*
 * Supplies the Qt Network client as the default UpdateHttpClient, a new one per call.
 */
#include "core/update/qt_update_http_client.h"
#include "core/update/update_providers.h"

namespace yosk::update {

std::shared_ptr<UpdateHttpClient> makeDefaultUpdateHttpClient() {
  return std::make_shared<QtUpdateHttpClient>();
}

}  // namespace yosk::update
