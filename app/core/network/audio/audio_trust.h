#pragma once
// The roots the audio client trusts on top of the platform's: two pinned
// public roots shipped with the app, each checked by digest before use.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/network/http/security_context.h"
#include "core/utils/sha256.h"

namespace yosk::network {

struct AudioTrustAnchor {
  std::string assetPath;
  std::string certificateSha256;  // of the DER certificate, lower-case hex
  std::string fileSha256;         // of the shipped PEM file, lower-case hex
  std::chrono::system_clock::time_point validFrom;
  std::chrono::system_clock::time_point validUntil;
};

// The two anchors, in order.
const std::vector<AudioTrustAnchor>& audioTrustAnchors();

using utils::sha256Hex;

// Reads an asset's bytes by its path in the app's bundle; nothing when absent.
using AssetLoader = std::function<std::optional<std::string>(const std::string& path)>;
// The assets compiled into the app.
AssetLoader bundledAssetLoader();

class PlatformTrustBundle {
 public:
  explicit PlatformTrustBundle(AssetLoader loader = bundledAssetLoader(),
                               std::vector<AudioTrustAnchor> anchors = audioTrustAnchors());

  // The platform's roots plus every anchor that is within its validity at
  // `now` and whose asset matches both digests; the rest are skipped silently.
  SecurityContext createSecurityContext(std::chrono::system_clock::time_point now) const;

 private:
  AssetLoader loader_;
  std::vector<AudioTrustAnchor> anchors_;
};

}  // namespace yosk::network
