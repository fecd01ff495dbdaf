// The host area's files: strict JSON, the checksum envelope each file is
// kept in, and the manifest and descriptor documents inside. Whatever parses
// has one canonical text, stable when parsed again; a document that reads
// writes back to a document that reads the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/utils/errors.h"
#include "core/utils/utf16.h"
#include "features/playback_host/domain/canonical_json.h"
#include "features/playback_host/domain/device_runtime_descriptor.h"
#include "features/playback_host/domain/host_manifest.h"
#include "features/playback_host/storage/host_generation_files.h"

namespace ph = yosk::playback_host;

namespace {

template <class Document>
void readDocument(const nlohmann::json& value) {
  try {
    const auto document = Document::fromJson(value);
    const auto written = document.toJson();
    if (Document::fromJson(written).toJson() != written) std::abort();
  } catch (const yosk::FormatError&) {
  } catch (const yosk::ArgumentError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Readers refuse text that is not UTF-8 before any of this.
  if (!yosk::utils::isValidUtf8(text)) return 0;
  nlohmann::json value;
  try {
    value = ph::parseStrictJson(text);
  } catch (const yosk::FormatError&) {
    return 0;
  }
  const std::string canonical = ph::canonicalJson(value);
  if (ph::canonicalJson(ph::parseStrictJson(canonical)) != canonical) std::abort();
  readDocument<ph::HostManifest>(value);
  readDocument<ph::DeviceRuntimeDescriptor>(value);
  try {
    const auto envelope = ph::HostGenerationFiles::verifyEnvelope(text);
    if (ph::HostGenerationFiles::envelopeText(envelope.payload) != text) std::abort();
    readDocument<ph::HostManifest>(envelope.payload);
    readDocument<ph::DeviceRuntimeDescriptor>(envelope.payload);
  } catch (const yosk::FormatError&) {
  }
  return 0;
}
