#include <stdlib.h>

#include "host/host_entry.h"
#include "host/process_memory.h"

int main(int argc, char** argv) {
  yosk::host::setProcessMemoryPolicy();
  // mpv lists the devices of every audio output it was built with, PipeWire's
  // too, although the players play only through PulseAudio (ao=pulse); where
  // PipeWire's client configuration is not installed, each listing prints two
  // lines about it. PipeWire's own log stays quiet unless someone sets it.
  ::setenv("PIPEWIRE_DEBUG", "0", 0);
  return yosk::host::hostMain(argc, argv);
}
