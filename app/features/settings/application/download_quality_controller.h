#pragma once
// The player's download quality: the quality its explicit downloads ask for
// ("yosk.downloadQuality").
#include <string_view>

#include "features/settings/application/quality_controller.h"

namespace yosk::settings {

class DownloadQualityController : public QualityController {
 public:
  static constexpr std::string_view kKey = "yosk.downloadQuality";
  DownloadQualityController() : QualityController(kKey) {}
};

inline const auto downloadQualityControllerProvider = di::NotifierProvider<DownloadQualityController>(
    "downloadQualityControllerProvider");

}  // namespace yosk::settings
