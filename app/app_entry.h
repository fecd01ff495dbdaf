#pragma once
// The contract between the host program and libapp.so: the host loads the
// library with dlopen, fills a YoskAppHost and calls the one exported symbol,
// yosk_app_main, on the UI thread once its window and engine exist (hidden).
#include <cstdint>

class QQmlEngine;
class QQuickWindow;
namespace yosk::channels {
class BinaryMessenger;
}

inline constexpr std::uint32_t kYoskAppAbiVersion = 1;
inline constexpr const char* kYoskAppEntrySymbol = "yosk_app_main";

extern "C" {

struct YoskAppHost {
  std::uint32_t abiVersion;                    // kYoskAppAbiVersion of the host's build
  yosk::channels::BinaryMessenger* messenger;  // the app's end; valid until shutdown returns
  QQmlEngine* engine;                          // the view's engine
  QQuickWindow* window;                        // the app mounts its UI under contentItem()
  const char* assetsPath;                      // the data folder's asset folder
  int argc;                                    // arguments after the program name,
  const char* const* argv;                     // as UTF-8 text
  void (*shutdown)();                          // set by the app; the host calls it before tear-down
};

// Returns 0 when the app started; anything else makes the window fail.
typedef int (*YoskAppMain)(YoskAppHost* host);
}
