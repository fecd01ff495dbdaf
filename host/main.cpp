#include <malloc.h>
#include <stdlib.h>

#include "host/host_entry.h"

int main(int argc, char** argv) {
  // Before any thread: glibc gives threads up to eight arenas per core, and
  // the players' decoder and output threads would each keep freed memory in
  // an arena of their own.
  ::mallopt(M_ARENA_MAX, 2);
  // Fixed thresholds instead of glibc's moving ones: once a large block has
  // been freed glibc serves blocks of up to 32 MB from the heap, where the
  // decoder buffers of every deck made and dropped at each track stay behind
  // as holes (about a third of the resident memory with eight players).
  ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  ::mallopt(M_TRIM_THRESHOLD, 128 * 1024);
  // mpv lists the devices of every audio output it was built with, PipeWire's
  // too, although the players play only through PulseAudio (ao=pulse); where
  // PipeWire's client configuration is not installed, each listing prints two
  // lines about it. PipeWire's own log stays quiet unless someone sets it.
  ::setenv("PIPEWIRE_DEBUG", "0", 0);
  return yosk::host::hostMain(argc, argv);
}
