// Work on a second thread whose failure is kept for the caller, and which never outlives its scope.
#pragma once

#include <exception>
#include <functional>
#include <thread>

namespace zavro {

class SideThread {
 public:
  // Starts `work` on a new thread.
  explicit SideThread(std::function<void()> work);
  // Waits for the work if finish() has not (a scope left by an exception waits too).
  ~SideThread();
  SideThread(const SideThread&) = delete;
  SideThread& operator=(const SideThread&) = delete;

  // Waits for the work and throws what it threw, if anything.
  void finish();

 private:
  std::exception_ptr mFailure;
  std::thread mThread;
};

}  // namespace zavro
