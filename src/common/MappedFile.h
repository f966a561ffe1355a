// Read-only mappings of whole files that stay safe to read when the file shrinks under them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zavro {

// A file mapped read-only and private. Mapping instead of reading saves the copy and, more, the
// zero-filling of as much fresh memory as the file is long; the pages are the page cache's own.
//
// A mapped file can change under the mapping: a rename over it (how the updater replaces files)
// leaves the mapped bytes as they were, but a file truncated in place (an editor saving over it)
// takes its lost pages away, and reading one would raise SIGBUS. A process-wide SIGBUS handler,
// installed with the first mapping, puts a page of zero bytes in place of any lost page of a live
// mapping, so those reads see zero bytes and the program goes on. SIGBUS at any other address goes
// to the handler that was there before (or kills the process as it would have). Bytes rewritten in
// place, without shrinking the file, are read as they now are.
//
// Thread-safe: mappings may be made, read and dropped on any threads.
class MappedFile {
 public:
  // Maps the first `size` bytes (size > 0) of the open regular file `fd`; null when the system
  // refuses or too many mappings are live already (the caller reads the file instead).
  static std::unique_ptr<MappedFile> map(int fd, size_t size);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  const char* data() const { return static_cast<const char*>(mAddress); }
  size_t size() const { return mSize; }

  // Pages of mapped files this process found gone and read as zero bytes, since it started.
  static uint64_t vanishedPages();

 private:
  MappedFile(void* address, size_t size, int slot) : mAddress(address), mSize(size), mSlot(slot) {}

  void* mAddress;
  size_t mSize;
  int mSlot;
};

}  // namespace zavro
