#pragma once
// The player's streaming quality: the quality its source resolver asks for
// each time it prepares a remote source ("yosk.streamQuality").
#include <string_view>

#include "features/settings/application/quality_controller.h"

namespace yosk::settings {

class StreamQualityController : public QualityController {
 public:
  static constexpr std::string_view kKey = "yosk.streamQuality";
  StreamQualityController() : QualityController(kKey) {}
};

inline const auto streamQualityControllerProvider = di::NotifierProvider<StreamQualityController>(
    "streamQualityControllerProvider");

}  // namespace yosk::settings
