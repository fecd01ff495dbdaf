// Entry point of the app library, called by the host program once it has
// loaded libapp.so. Filled in as the host and the app root come in.
extern "C" __attribute__((visibility("default"))) int yosk_app_version() { return 1; }
