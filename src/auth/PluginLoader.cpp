// dlopen-based plug-in loading: the file is checked and its version read before it is loaded, the
// factory is called last.
#include "auth/PluginLoader.h"

#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "auth/AuthenticatorPlugin.h"
#include "runtime/LogFile.h"

namespace zavro {

namespace {

constexpr const char kPrefix[] = "Authenticator";
constexpr const char kSuffix[] = ".so";

// No note segment or symbol table of a plug-in comes near this; a bigger one is not read.
constexpr std::uint64_t kMaxTableBytes = 16ULL * 1024 * 1024;

// A descriptor closed when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : mFd(fd) {}
  ~FileDescriptor() {
    if (mFd >= 0) {
      ::close(mFd);
    }
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return mFd; }

 private:
  int mFd;
};

// Reads the API version out of an ELF64 file through its descriptor, every offset and size checked
// against the file's size, without mapping or running any of it.
class ElfVersionReader {
 public:
  ElfVersionReader(int fd, std::uint64_t size) : mFd(fd), mSize(size) {}

  // Whether the file is a 64-bit shared object of this byte order whose loadable segments all lie within
  // it. A file cut short fails here: the dynamic loader would map pages past its end and fault on them.
  bool isCompleteSharedObject() {
    if (!readAt(0, &mHeader, sizeof mHeader) || std::memcmp(mHeader.e_ident, ELFMAG, SELFMAG) != 0 ||
        mHeader.e_ident[EI_CLASS] != ELFCLASS64 || mHeader.e_ident[EI_DATA] != kHostData || mHeader.e_type != ET_DYN) {
      return false;
    }
    const std::vector<Elf64_Phdr> segments = programHeaders();
    if (segments.empty()) {
      return false;
    }
    return std::all_of(segments.begin(), segments.end(), [this](const Elf64_Phdr& segment) {
      return segment.p_type != PT_LOAD || inFile(segment.p_offset, segment.p_filesz);
    });
  }

  // The version of the ".note.zavro" note, else that of the exported version symbol; nothing when the file
  // carries neither. Only after isCompleteSharedObject().
  std::optional<std::uint32_t> version() const {
    if (auto fromNote = noteVersion()) {
      return fromNote;
    }
    return symbolVersion();
  }

 private:
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  static constexpr unsigned char kHostData = ELFDATA2LSB;
#else
  static constexpr unsigned char kHostData = ELFDATA2MSB;
#endif

  bool inFile(std::uint64_t offset, std::uint64_t length) const {
    return offset <= mSize && length <= mSize - offset;
  }

  bool readAt(std::uint64_t offset, void* out, std::uint64_t length) const {
    if (!inFile(offset, length)) {
      return false;
    }
    auto* bytes = static_cast<char*>(out);
    std::uint64_t done = 0;
    while (done < length) {
      const ssize_t n = ::pread(mFd, bytes + done, length - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        return false;
      }
      done += static_cast<std::uint64_t>(n);
    }
    return true;
  }

  std::optional<std::string> readBlock(std::uint64_t offset, std::uint64_t length) const {
    if (length > kMaxTableBytes) {
      return std::nullopt;
    }
    std::string block(length, '\0');
    if (!readAt(offset, block.data(), length)) {
      return std::nullopt;
    }
    return block;
  }

  std::vector<Elf64_Phdr> programHeaders() const {
    std::vector<Elf64_Phdr> headers;
    if (mHeader.e_phnum == 0 || mHeader.e_phentsize != sizeof(Elf64_Phdr)) {
      return headers;
    }
    headers.resize(mHeader.e_phnum);
    if (!readAt(mHeader.e_phoff, headers.data(), headers.size() * sizeof(Elf64_Phdr))) {
      headers.clear();
    }
    return headers;
  }

  std::vector<Elf64_Shdr> sectionHeaders() const {
    std::vector<Elf64_Shdr> headers;
    if (mHeader.e_shnum == 0 || mHeader.e_shentsize != sizeof(Elf64_Shdr)) {
      return headers;
    }
    headers.resize(mHeader.e_shnum);
    if (!readAt(mHeader.e_shoff, headers.data(), headers.size() * sizeof(Elf64_Shdr))) {
      headers.clear();
    }
    return headers;
  }

  // Walks the notes of one note segment or section; the version of ours when it is there and well formed.
  static std::optional<std::uint32_t> versionInNotes(const std::string& notes, std::uint64_t alignment) {
    const std::uint64_t align = alignment == 8 ? 8 : 4;
    auto up = [align](std::uint64_t n) { return (n + align - 1) / align * align; };
    std::uint64_t pos = 0;
    while (notes.size() >= 12 && pos <= notes.size() - 12) {
      std::uint32_t words[3];
      std::memcpy(words, notes.data() + pos, sizeof words);
      const std::uint64_t nameStart = pos + 12;
      const std::uint64_t descStart = up(nameStart + words[0]);
      const std::uint64_t descEnd = descStart + words[1];
      if (descEnd > notes.size()) {
        return std::nullopt;
      }
      if (words[0] == sizeof kAuthenticatorNoteOwner && words[2] == kAuthenticatorNoteType &&
          std::memcmp(notes.data() + nameStart, kAuthenticatorNoteOwner, sizeof kAuthenticatorNoteOwner) == 0) {
        if (words[1] != sizeof(std::uint32_t)) {
          return std::nullopt;
        }
        std::uint32_t value = 0;
        std::memcpy(&value, notes.data() + descStart, sizeof value);
        return value;
      }
      pos = up(descEnd);
    }
    return std::nullopt;
  }

  std::optional<std::uint32_t> noteVersion() const {
    for (const Elf64_Phdr& segment : programHeaders()) {
      if (segment.p_type == PT_NOTE) {
        if (auto notes = readBlock(segment.p_offset, segment.p_filesz)) {
          if (auto found = versionInNotes(*notes, segment.p_align)) {
            return found;
          }
        }
      }
    }
    for (const Elf64_Shdr& section : sectionHeaders()) {
      if (section.sh_type == SHT_NOTE) {
        if (auto notes = readBlock(section.sh_offset, section.sh_size)) {
          if (auto found = versionInNotes(*notes, section.sh_addralign)) {
            return found;
          }
        }
      }
    }
    return std::nullopt;
  }

  // The exported version symbol's initial value, found through the dynamic symbol table and read from the
  // loadable segment that holds its address.
  std::optional<std::uint32_t> symbolVersion() const {
    const std::vector<Elf64_Shdr> sections = sectionHeaders();
    for (const Elf64_Shdr& table : sections) {
      if (table.sh_type != SHT_DYNSYM || table.sh_entsize != sizeof(Elf64_Sym) || table.sh_link >= sections.size()) {
        continue;
      }
      const Elf64_Shdr& stringSection = sections[table.sh_link];
      auto symbols = readBlock(table.sh_offset, table.sh_size);
      auto strings = readBlock(stringSection.sh_offset, stringSection.sh_size);
      if (!symbols || !strings) {
        continue;
      }
      for (std::uint64_t at = 0; at + sizeof(Elf64_Sym) <= symbols->size(); at += sizeof(Elf64_Sym)) {
        Elf64_Sym symbol;
        std::memcpy(&symbol, symbols->data() + at, sizeof symbol);
        if (symbol.st_name >= strings->size() || symbol.st_shndx == SHN_UNDEF ||
            symbol.st_size != sizeof(std::uint32_t) ||
            std::strcmp(strings->c_str() + symbol.st_name, kAuthenticatorAPIVersionSymbol) != 0) {
          continue;
        }
        return valueAtAddress(symbol.st_value);
      }
    }
    return std::nullopt;
  }

  std::optional<std::uint32_t> valueAtAddress(std::uint64_t address) const {
    for (const Elf64_Phdr& segment : programHeaders()) {
      if (segment.p_type != PT_LOAD || address < segment.p_vaddr || address - segment.p_vaddr > segment.p_filesz ||
          segment.p_filesz - (address - segment.p_vaddr) < sizeof(std::uint32_t)) {
        continue;
      }
      std::uint32_t value = 0;
      if (segment.p_offset > mSize || !readAt(segment.p_offset + (address - segment.p_vaddr), &value, sizeof value)) {
        return std::nullopt;
      }
      return value;
    }
    return std::nullopt;
  }

  int mFd;
  std::uint64_t mSize;
  Elf64_Ehdr mHeader{};
};

// "" when `info` (a plug-in file or folder) may be trusted; else what is wrong with it.
std::string unsafeBecause(const struct stat& info, uid_t owner, const std::string& what) {
  char mode[16];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return what + " is writable by group or others (mode " + mode + ")";
  }
  if (info.st_uid != 0 && info.st_uid != owner) {
    return what + " belongs to user " + std::to_string(info.st_uid) + ", neither root nor the installation's owner (" +
           std::to_string(owner) + ")";
  }
  return {};
}

// Whether an object loaded earlier goes by `name`. The dynamic loader hands back such an object for the
// same name without looking at the file, and a "/proc/self/fd/N" name of a library that stayed mapped
// would otherwise stand for whatever file that number names now.
bool nameIsLoaded(const std::string& name) {
  struct Query {
    const char* name;
    bool found;
  } query{name.c_str(), false};
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* q = static_cast<Query*>(data);
        if (info->dlpi_name != nullptr && std::strcmp(info->dlpi_name, q->name) == 0) {
          q->found = true;
          return 1;
        }
        return 0;
      },
      &query);
  return query.found;
}

std::string descriptorPath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// The owner of the running program's file; root when it cannot be told.
uid_t installationOwner() {
  struct stat info {};
  if (::stat("/proc/self/exe", &info) != 0) {
    return 0;
  }
  return info.st_uid;
}

bool isSafeCode(const std::string& code) {
  return !code.empty() && code.find('/') == std::string::npos && code != "." && code != "..";
}

PluginLoadResult finish(PluginLoadResult result) {
  if (result.loaded()) {
    ConnectionLog::connectionLog()->stdLog("Loaded authenticator plug-in " + result.path);
  } else {
    ConnectionLog::connectionLog()->stdLog("Cannot load authenticator plug-in " + result.path + ": " + result.reason);
  }
  return result;
}

}  // namespace

const char* pluginLoadStatusName(PluginLoadStatus status) {
  switch (status) {
    case PluginLoadStatus::Loaded:
      return "loaded";
    case PluginLoadStatus::NoSuchFile:
      return "no such file";
    case PluginLoadStatus::NotAPlugin:
      return "not a plug-in";
    case PluginLoadStatus::UnsafeFile:
      return "unsafe file";
    case PluginLoadStatus::WrongVersion:
      return "wrong API version";
    case PluginLoadStatus::FactoryFailed:
      return "factory failed";
  }
  return "unknown";
}

PluginLoadResult loadAuthenticator(const std::string& pluginDir, const std::string& code,
                                   const AuthenticatorContext& context) {
  PluginLoadResult result;
  const std::string className = kPrefix + code;
  const std::string fileName = className + kSuffix;
  result.path = pluginDir + "/" + fileName;
  auto fail = [&result](PluginLoadStatus status, std::string reason) {
    result.status = status;
    result.reason = std::move(reason);
    return finish(std::move(result));
  };
  if (!isSafeCode(code)) {
    return fail(PluginLoadStatus::NoSuchFile, "no such file (bad code '" + code + "')");
  }

  // The file is opened once, from the folder that is checked; everything below reads this descriptor.
  FileDescriptor folder(::open(pluginDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) {
    return fail(PluginLoadStatus::NoSuchFile, std::string("no such file (folder: ") + std::strerror(errno) + ")");
  }
  // Non-blocking: a FIFO of that name must not hold up the open.
  FileDescriptor file(::openat(folder.get(), fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat fileInfo {};
  if (file.get() < 0 || ::fstat(file.get(), &fileInfo) != 0 || !S_ISREG(fileInfo.st_mode)) {
    return fail(PluginLoadStatus::NoSuchFile, "no such file");
  }
  struct stat folderInfo {};
  if (::fstat(folder.get(), &folderInfo) != 0) {
    return fail(PluginLoadStatus::NoSuchFile, std::string("no such file (folder: ") + std::strerror(errno) + ")");
  }
  const uid_t owner = installationOwner();
  std::string unsafe = unsafeBecause(folderInfo, owner, "the plug-in folder");
  if (unsafe.empty()) {
    unsafe = unsafeBecause(fileInfo, owner, "the file");
  }
  if (!unsafe.empty()) {
    return fail(PluginLoadStatus::UnsafeFile, "unsafe file: " + unsafe);
  }

  ElfVersionReader reader(file.get(), static_cast<std::uint64_t>(fileInfo.st_size));
  if (!reader.isCompleteSharedObject()) {
    return fail(PluginLoadStatus::NotAPlugin, "not a plug-in: not a complete 64-bit shared object");
  }
  const std::optional<std::uint32_t> fileVersion = reader.version();
  if (!fileVersion) {
    return fail(PluginLoadStatus::NotAPlugin, "not a plug-in: no API version");
  }
  if (*fileVersion != kAuthenticatorAPIVersion) {
    return fail(PluginLoadStatus::WrongVersion, "wrong API version " + std::to_string(*fileVersion) +
                                                    " (this program uses " + std::to_string(kAuthenticatorAPIVersion) +
                                                    ")");
  }

  // The descriptor's own path: a file put in place of the name after the checks is not the one loaded.
  // A number whose path an earlier library still goes by is traded for a fresh copy of the descriptor.
  std::vector<std::unique_ptr<FileDescriptor>> copies;
  int loadFd = file.get();
  while (nameIsLoaded(descriptorPath(loadFd)) && copies.size() < 64) {
    copies.push_back(std::make_unique<FileDescriptor>(::fcntl(loadFd, F_DUPFD_CLOEXEC, loadFd + 1)));
    loadFd = copies.back()->get();
    if (loadFd < 0) {
      return fail(PluginLoadStatus::NotAPlugin,
                  std::string("not a plug-in: cannot be loaded: ") + std::strerror(errno));
    }
  }
  // RTLD_LOCAL: two plug-ins may carry helpers of the same name without meeting each other.
  void* handle = ::dlopen(descriptorPath(loadFd).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* text = ::dlerror();
    return fail(PluginLoadStatus::NotAPlugin, std::string("not a plug-in: ") + (text ? text : "cannot be loaded"));
  }
  // The library handle is shared by every object that needs the code to stay mapped.
  std::shared_ptr<void> library(handle, [](void* h) { ::dlclose(h); });

  ::dlerror();
  const auto* version = static_cast<const std::uint32_t*>(::dlsym(handle, kAuthenticatorAPIVersionSymbol));
  if (version == nullptr) {
    return fail(PluginLoadStatus::NotAPlugin,
                std::string("not a plug-in: no symbol ") + kAuthenticatorAPIVersionSymbol);
  }
  if (*version != *fileVersion) {
    return fail(PluginLoadStatus::NotAPlugin,
                "not a plug-in: its version symbol (" + std::to_string(*version) + ") disagrees with its version note");
  }
  void* symbol = ::dlsym(handle, className.c_str());
  if (symbol == nullptr) {
    return fail(PluginLoadStatus::NotAPlugin, "not a plug-in: no factory " + className);
  }
  auto factory = reinterpret_cast<AuthenticatorFactory>(symbol);
  AuthenticatorProtocol* made = factory(context);
  if (made == nullptr) {
    return fail(PluginLoadStatus::FactoryFailed, "factory failed: " + className + " made no authenticator");
  }
  // The object is deleted before the library that holds its code is closed.
  result.authenticator =
      std::shared_ptr<AuthenticatorProtocol>(made, [library](AuthenticatorProtocol* a) { delete a; });
  result.status = PluginLoadStatus::Loaded;
  return finish(std::move(result));
}

std::vector<std::string> installedAuthenticatorCodes(const std::string& pluginDir) {
  std::vector<std::string> codes;
  DIR* dir = ::opendir(pluginDir.c_str());
  if (dir == nullptr) {
    return codes;
  }
  const std::string prefix = kPrefix;
  const std::string suffix = kSuffix;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    struct stat info {};
    // Only files: a folder of that name is not a plug-in, and discovery never descends.
    if (name.size() > prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
        ::stat((pluginDir + "/" + name).c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      codes.push_back(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
    }
  }
  ::closedir(dir);
  std::sort(codes.begin(), codes.end());
  return codes;
}

}  // namespace zavro
