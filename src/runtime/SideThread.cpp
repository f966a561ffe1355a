/*
 * Runs the work on a thread of its own and keeps whatever it throws. finish() joins and rethrows
 * that failure once; the destructor only joins.
 */
#include "runtime/SideThread.h"

namespace zavro {

// mFailure is declared before mThread, so it exists before the new thread can set it.
SideThread::SideThread(std::function<void()> work)
    : mThread([this, work = std::move(work)] {
        try {
          work();
        } catch (...) {
          mFailure = std::current_exception();
        }
      }) {}

SideThread::~SideThread() {
  if (mThread.joinable()) {
    mThread.join();
  }
}

void SideThread::finish() {
  if (mThread.joinable()) {
    mThread.join();
  }
  if (mFailure) {
    std::exception_ptr failure = mFailure;
    mFailure = nullptr;
    std::rethrow_exception(failure);
  }
}

}  // namespace zavro
