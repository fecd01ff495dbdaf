#pragma once
// Whether a player's queue side panel is open: false at first; the player
// bar's queue button and the panel's close button both toggle it. One per
// player container. Loop thread.
#include "core/di/di.h"

namespace yosk::player {

class QueueSidebarOpen : public di::Notifier<bool> {
 public:
  bool build() override { return false; }
  void toggle() { setState(!state()); }
};

inline const auto queueSidebarOpenProvider = di::NotifierProvider<QueueSidebarOpen>("queueSidebarOpenProvider");

}  // namespace yosk::player
