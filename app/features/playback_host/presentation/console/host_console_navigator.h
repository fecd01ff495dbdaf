#pragma once
// Where the console's pages go: the shell's router behind three calls.
// Loop thread only.
#include <string>

namespace yosk::playback_host {

class HostConsoleNavigator {
 public:
  virtual ~HostConsoleNavigator() = default;
  // Replaces the location.
  virtual void go(const std::string& path) = 0;
  // Opens a page above the current one.
  virtual void push(const std::string& path) = 0;
  // Returns to the page below; false when there is none.
  virtual bool pop() = 0;
};

}  // namespace yosk::playback_host
