#pragma once
// What the channel pages need of the router: where the page is, pushing a
// page (a back step returns), going to a location (it replaces the current
// one) and stepping back. The shell binds it to the router; tests record.
// Loop thread only.
#include <string>

#include "features/player/presentation/routes/player_routes.h"

namespace yosk::channels {

class ChannelsNavigator : public player::RouteNavigator {
 public:
  virtual void go(const std::string& path) = 0;
  virtual bool canPop() const = 0;
  virtual void pop() = 0;
};

}  // namespace yosk::channels
