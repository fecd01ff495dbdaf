#pragma once
// The exact form of an output endpoint id: the device string libmpv takes for
// one PulseAudio sink, "pulse/<sink name>". Anything else (libmpv's "auto",
// another audio output, a bare sink name) is not an exact endpoint. Which
// sink names count is the host's rule too (core/utils/pulse_sink_name.h).
#include <string_view>

#include "core/utils/pulse_sink_name.h"

namespace yosk::quenza {

inline constexpr std::string_view kEndpointPrefix = "pulse/";
// What libmpv's "current-ao" reads once the exact endpoint has opened.
inline constexpr std::string_view kAudioOutputName = "pulse";

bool isExactEndpointId(std::string_view id);

}  // namespace yosk::quenza
