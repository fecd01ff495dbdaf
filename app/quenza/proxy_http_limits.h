#pragma once
// What one loopback proxy (proxy_http_server.h) lets a client hold, so that a
// flood on its port cannot starve the process. The server keeps at most
// kMaxConnections, of which at most kMaxWaitingConnections still without
// their request: a new connection pushes out the oldest of those, and is
// closed at once when there is none. A request must arrive whole within the
// idle time-out of its accept, however its bytes trickle in. No connection is
// kept whose descriptor would leave fewer than kDescriptorReserve free (a
// quarter of the limit when that is smaller) for the stores, PulseAudio and
// the network, and an accept that fails for want of descriptors waits a
// moment instead of polling a listener that stays readable.
#include <cstddef>

namespace yosk::quenza::proxy_limits {

// libmpv holds one or two at a time, a few more around a seek.
inline constexpr std::size_t kMaxConnections = 32;
inline constexpr std::size_t kMaxWaitingConnections = 8;
inline constexpr int kDescriptorReserve = 256;

}  // namespace yosk::quenza::proxy_limits
