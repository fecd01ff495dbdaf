// The players' PulseAudio streams stay on the sink they were opened on.
//
// libmpv opens each player's stream on its routed sink but without
// PA_STREAM_DONT_MOVE, so when that sink goes the server (PulseAudio, or
// PipeWire's pulse server) moves the stream to the default sink, which in a
// venue is usually another player's speakers, and libmpv's "audio-device"
// still names the old sink. The program's own definition of the connect call
// comes first in the lookup order of every library it loads (the symbol is
// exported, host/CMakeLists.txt), so libmpv's call lands here: a stream opened
// on a named sink is never moved; when the sink goes, the server ends it and
// the player takes its output-loss path.
#include <dlfcn.h>
#include <pulse/stream.h>

extern "C" __attribute__((visibility("default"))) int pa_stream_connect_playback(pa_stream* s, const char* dev,
                                                                                const pa_buffer_attr* attr,
                                                                                pa_stream_flags_t flags,
                                                                                const pa_cvolume* volume,
                                                                                pa_stream* sync_stream) {
  using Connect = int (*)(pa_stream*, const char*, const pa_buffer_attr*, pa_stream_flags_t, const pa_cvolume*,
                          pa_stream*);
  static const auto libpulseConnect = reinterpret_cast<Connect>(::dlsym(RTLD_NEXT, "pa_stream_connect_playback"));
  if (!libpulseConnect) return -PA_ERR_NOTSUPPORTED;
  if (dev && *dev) flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_DONT_MOVE);
  return libpulseConnect(s, dev, attr, flags, volume, sync_stream);
}
