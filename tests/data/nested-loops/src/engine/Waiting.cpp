// An engine file that waits in a nested loop (a fault), and one that only mentions it (none).
void Waiting::pause() {
  mLoop->run();
  // processEvents() in a comment is no call
  log("exec() in a string is no call");
}
