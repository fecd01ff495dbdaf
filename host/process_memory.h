#pragma once
// How the program's allocator keeps memory: set at the start of main, before
// any thread, by the program and by the benchmarks that measure its players.
#include <malloc.h>

namespace yosk::host {

inline void setProcessMemoryPolicy() {
  // glibc gives threads up to eight arenas per core, and the players' decoder
  // and output threads would each keep freed memory in an arena of their own.
  ::mallopt(M_ARENA_MAX, 2);
  // Fixed thresholds instead of glibc's moving ones: once a large block has
  // been freed glibc serves blocks of up to 32 MB from the heap, where the
  // decoder buffers of every deck made and dropped at each track (libmpv's
  // 10 MiB probe buffer among them) stay behind as holes (about a third of the
  // resident memory with eight players).
  ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  ::mallopt(M_TRIM_THRESHOLD, 128 * 1024);
}

}  // namespace yosk::host
