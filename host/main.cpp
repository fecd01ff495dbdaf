#include <cstdio>

int main() {
  std::fputs("yosk_music: the host program is not built yet\n", stdout);
  return 0;
}
