/*
 * Holds the pinned root certificates' expected digests and validity windows, and builds the trust
 * settings of the audio client from them. For each anchor the time is checked first, then the
 * asset is loaded, decoded and compared with both digests. An anchor that fails a step is left out
 * by itself, and the system roots stay enabled in every case.
 */
#include "core/network/audio/audio_trust.h"

#include <openssl/evp.h>

#include <date/date.h>

#include "core/utils/errors.h"

namespace yosk::network {
namespace {

std::chrono::system_clock::time_point utc(date::year_month_day day, std::chrono::seconds timeOfDay = {}) {
  return date::sys_days(day) + timeOfDay;
}

}  // namespace

const std::vector<AudioTrustAnchor>& audioTrustAnchors() {
  using namespace date::literals;
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<AudioTrustAnchor> anchors = {
      {"assets/certs/amazon_root_ca_1.pem", "8ecde6884f3d87b1125ba31ac3fcb13d7016de7f57cc904fe1cb97c6ae98196e",
       "2c43952ee9e000ff2acc4e2ed0897c0a72ad5fa72c3d934e81741cbd54f05bd1", utc(2015_y / 5 / 26),
       utc(2038_y / 1 / 17)},
      {"assets/certs/starfield_services_root_g2.pem",
       "568d6905a2c88708a4b3025190edcfedb1974a606a13c6e5290fcb2ae63edab5",
       "870f56d009d8aeb95b716b0e7b0020225d542c4b283b9ed896edf97428d6712e", utc(2009_y / 9 / 1),
       utc(2037_y / 12 / 31, std::chrono::hours(23) + std::chrono::minutes(59) + std::chrono::seconds(59))},
  };
  return anchors;
}

PlatformTrustBundle::PlatformTrustBundle(AssetLoader loader, std::vector<AudioTrustAnchor> anchors)
    : loader_(std::move(loader)), anchors_(std::move(anchors)) {}

SecurityContext PlatformTrustBundle::createSecurityContext(std::chrono::system_clock::time_point now) const {
  SecurityContext context;
  context.trustSystemRoots = true;
  for (const auto& anchor : anchors_) {
    // Both ends are inclusive: an anchor valid until 2038-01-17 00:00:00 still counts at that
    // instant and is dropped one second later.
    if (now < anchor.validFrom || now > anchor.validUntil) continue;
    try {
      // An empty loader is treated like a missing asset, since calling it would throw.
      auto bytes = loader_ ? loader_(anchor.assetPath) : std::nullopt;
      if (!bytes) continue;
      const std::string der = decodePemCertificate(*bytes);
      // The first digest covers the PEM text as shipped, the second the decoded certificate;
      // either mismatch drops the anchor.
      if (sha256Hex(*bytes) != anchor.fileSha256 || sha256Hex(der) != anchor.certificateSha256) continue;
      context.trustedCertificatesPem.push_back(*bytes);
    } catch (const std::exception&) {
      // A broken asset only leaves the client with the platform's roots.
    }
  }
  return context;
}

}  // namespace yosk::network

namespace yosk::network {

std::optional<std::string> bundledAsset(const std::string& path);

AssetLoader bundledAssetLoader() { return [](const std::string& path) { return bundledAsset(path); }; }

}  // namespace yosk::network
