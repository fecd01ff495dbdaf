#pragma once
// Real-time limits of tests, stretched in the sanitizer builds: instrumented
// code runs several times slower, so a wait that has room in the plain build
// would fail there on timing alone. Only limits stretch (how long a test
// waits for something to happen), never what a test measures or hears.
// Logic on the virtual clock has no use for this. The process tests' scripts
// get the same factor as YOSK_TEST_TIME_SCALE from CMake (cmake/yosk.cmake).
#include <chrono>

namespace yosk::testing {

#if defined(__SANITIZE_THREAD__)
inline constexpr int kTimeScale = 5;
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr int kTimeScale = 2;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr int kTimeScale = 5;
#elif __has_feature(address_sanitizer)
inline constexpr int kTimeScale = 2;
#else
inline constexpr int kTimeScale = 1;
#endif
#else
inline constexpr int kTimeScale = 1;
#endif

// `limit` as this build needs it.
template <class Rep, class Period>
constexpr std::chrono::milliseconds scaled(std::chrono::duration<Rep, Period> limit) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(limit) * kTimeScale;
}

}  // namespace yosk::testing
