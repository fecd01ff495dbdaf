// Preloaded into the program for a kill inside a durable replace: every
// rename onto the file named by YOSK_CRASH_STALL (a path suffix; its ".bak"
// too) or away from it waits YOSK_CRASH_STALL_MS (1500) before the rename and
// again after it, and appends a line to YOSK_CRASH_STALL_LOG at each wait, so
// that the harness can kill the program at a chosen step of the replace.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static int stall_ends_with(const char* path, const char* suffix, const char* extra) {
  size_t n = strlen(path), s = strlen(suffix), e = strlen(extra);
  if (n < s + e) return 0;
  return memcmp(path + n - s - e, suffix, s) == 0 && memcmp(path + n - e, extra, e) == 0 &&
         (n == s + e || path[n - s - e - 1] == '/');
}

static void stall_at(const char* step, const char* from, const char* to) {
  const char* log = getenv("YOSK_CRASH_STALL_LOG");
  const char* ms = getenv("YOSK_CRASH_STALL_MS");
  if (log) {
    char line[8192];
    int len = snprintf(line, sizeof line, "%s %s -> %s\n", step, from, to);
    int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
      if (len > 0) (void)!write(fd, line, (size_t)len < sizeof line ? (size_t)len : sizeof line - 1);
      close(fd);
    }
  }
  long wait = ms ? atol(ms) : 1500;
  struct timespec t = {wait / 1000, (wait % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0) {
  }
}

int rename(const char* from, const char* to) {
  static int (*real)(const char*, const char*);
  if (!real) real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  const char* target = getenv("YOSK_CRASH_STALL");
  int watched = target && *target &&
                (stall_ends_with(to, target, "") || stall_ends_with(to, target, ".bak") ||
                 stall_ends_with(from, target, ""));
  if (watched) stall_at("before", from, to);
  int rc = real(from, to);
  if (watched) stall_at("after", from, to);
  return rc;
}
