#include <malloc.h>

#include "host/host_entry.h"

int main(int argc, char** argv) {
  // Before any thread: glibc gives threads up to eight arenas per core, and
  // the players' decoder and output threads would each keep freed memory in
  // an arena of their own.
  ::mallopt(M_ARENA_MAX, 2);
  return yosk::host::hostMain(argc, argv);
}
