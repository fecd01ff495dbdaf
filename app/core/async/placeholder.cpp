namespace yosk::async {}
