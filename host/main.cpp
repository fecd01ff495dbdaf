#include "host/host_entry.h"

int main(int argc, char** argv) { return yosk::host::hostMain(argc, argv); }
