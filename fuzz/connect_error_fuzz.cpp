// What a Connect server says when a call fails: a unary error body and the
// end-of-stream message of a stream, both JSON read with the depth cap of
// wire_json. A value that parses can be walked (dumped, copied) safely.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/network/http/http_client.h"
#include "core/network/http/wire_json.h"
#include "core/network/rpc/connect_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (auto json = yosk::network::parseWireJson(text)) {
    const nlohmann::json copy = *json;
    (void)copy.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  if (auto error = yosk::network::parseConnectErrorJson(text)) (void)error->what();
  yosk::network::HttpHeaders trailers;
  if (auto error = yosk::network::endStreamError(text, trailers)) (void)error->what();
  return 0;
}
