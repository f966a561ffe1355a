// MappedFile: the mappings, the table of live ranges and the SIGBUS handler that reads lost pages as zeros.
#include "common/MappedFile.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace zavro {

namespace {

// The live mappings, read by the signal handler without a lock. Each slot is guarded by a sequence
// number (odd while it is being written) so that the handler never takes the start of one range
// with the end of another.
struct Slot {
  std::atomic<uint64_t> sequence{0};
  std::atomic<uintptr_t> start{0};
  std::atomic<uintptr_t> end{0};
  bool used = false;  // under gSlotsMutex
};

constexpr int kSlots = 64;
Slot gSlots[kSlots];
std::mutex gSlotsMutex;
std::atomic<uint64_t> gVanished{0};
uintptr_t gPageSize = 4096;
struct sigaction gPrevious {};

// NOLINTNEXTLINE(misc-redundant-expression): the two types are one on 64-bit targets only
static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<uintptr_t>::is_always_lock_free,
              "the signal handler reads these without locks");

void writeSlot(Slot& slot, uintptr_t start, uintptr_t end) {
  slot.sequence.fetch_add(1, std::memory_order_acq_rel);
  slot.start.store(start, std::memory_order_release);
  slot.end.store(end, std::memory_order_release);
  slot.sequence.fetch_add(1, std::memory_order_acq_rel);
}

bool inLiveMapping(uintptr_t address) {
  for (Slot& slot : gSlots) {
    const uint64_t before = slot.sequence.load(std::memory_order_acquire);
    if (before & 1) {
      continue;  // being made or dropped: its pages are not being read
    }
    const uintptr_t start = slot.start.load(std::memory_order_acquire);
    const uintptr_t end = slot.end.load(std::memory_order_acquire);
    if (slot.sequence.load(std::memory_order_acquire) != before) {
      continue;
    }
    if (start != 0 && address >= start && address < end) {
      return true;
    }
  }
  return false;
}

void passOn(int signal, siginfo_t* info, void* context) {
  if ((gPrevious.sa_flags & SA_SIGINFO) && gPrevious.sa_sigaction != nullptr) {
    gPrevious.sa_sigaction(signal, info, context);
    return;
  }
  if (gPrevious.sa_handler != SIG_DFL && gPrevious.sa_handler != SIG_IGN) {
    gPrevious.sa_handler(signal);
    return;
  }
  // The default action, as if this handler had never been installed (an ignored SIGBUS from a
  // fault would only fault again, for ever).
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  raise(signal);
}

void onBusError(int signal, siginfo_t* info, void* context) {
  const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
  if (info->si_code == BUS_ADRERR && inLiveMapping(address)) {
    // The file lost this page: an anonymous page (all zeros) takes its place in the mapping, and
    // the read that faulted runs again on it.
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the page of the faulting address, which the kernel gave us
    void* page = reinterpret_cast<void*>(address & ~(gPageSize - 1));
    if (mmap(page, gPageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      gVanished.fetch_add(1, std::memory_order_relaxed);
      return;
    }
  }
  passOn(signal, info, context);
}

bool installHandler() {
  gPageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  struct sigaction action {};
  action.sa_sigaction = onBusError;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  return sigaction(SIGBUS, &action, &gPrevious) == 0;
}

}  // namespace

std::unique_ptr<MappedFile> MappedFile::map(int fd, size_t size) {
  static const bool installed = installHandler();
  if (!installed || size == 0) {
    return nullptr;
  }
  std::lock_guard lock(gSlotsMutex);
  int slot = 0;
  while (slot < kSlots && gSlots[slot].used) {
    ++slot;
  }
  if (slot == kSlots) {
    return nullptr;
  }
  // MAP_POPULATE enters every page in one call: the whole file is about to be read, and taking the
  // pages fault by fault costs more.
  void* address = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  if (address == MAP_FAILED) {
    return nullptr;
  }
  gSlots[slot].used = true;
  const auto start = reinterpret_cast<uintptr_t>(address);
  writeSlot(gSlots[slot], start, start + size);
  return std::unique_ptr<MappedFile>(new MappedFile(address, size, slot));
}

MappedFile::~MappedFile() {
  std::lock_guard lock(gSlotsMutex);
  // Out of the table before the range can be reused by another mapping.
  writeSlot(gSlots[mSlot], 0, 0);
  munmap(mAddress, mSize);
  gSlots[mSlot].used = false;
}

uint64_t MappedFile::vanishedPages() {
  return gVanished.load(std::memory_order_relaxed);
}

}  // namespace zavro
