#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "objective/dynamic_library.h"

namespace powell::platform {
namespace {

// The ELF class of the libraries this process can load.
constexpr unsigned char nativeElfClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;

// True for the header of an ELF file of this process's class.
bool isNativeElf(const ElfW(Ehdr)& header) {
  return header.e_ident[EI_MAG0] == ELFMAG0 && header.e_ident[EI_MAG1] == ELFMAG1 &&
         header.e_ident[EI_MAG2] == ELFMAG2 && header.e_ident[EI_MAG3] == ELFMAG3 &&
         header.e_ident[EI_CLASS] == nativeElfClass && header.e_phentsize == sizeof(ElfW(Phdr));
}

// Reads exactly size bytes at offset; false on a short read or an error.
bool readAt(int file, std::uint64_t offset, void* into, std::size_t size) {
  return pread(file, into, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
}

// False for an ELF file of this process's class whose loadable segments
// reach past the end of the file: the loader maps them anyway and the
// process dies of SIGBUS when it reads them, so a truncated library must be
// turned away before dlopen. Anything else is left to dlopen to judge.
bool segmentsLieInFile(int file, std::uint64_t size) {
  ElfW(Ehdr) header{};
  if (!readAt(file, 0, &header, sizeof header) || !isNativeElf(header)) {
    return true;
  }
  std::vector<ElfW(Phdr)> segments(header.e_phnum);
  if (!readAt(file, header.e_phoff, segments.data(), segments.size() * sizeof(ElfW(Phdr)))) {
    return true;
  }
  for (const ElfW(Phdr)& segment : segments) {
    if (segment.p_type == PT_LOAD && (segment.p_offset > size || segment.p_filesz > size - segment.p_offset)) {
      return false;
    }
  }
  return true;
}

// Empty when the file at path may go to dlopen, else why not. Only a
// regular file may: opening a FIFO, socket or device to load it would block
// or read a stream. The file is opened without blocking to find out.
std::string reasonToRefuse(const std::string& path) {
  const int file = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (file == -1) {
    return {};  // dlopen gives its own reason for a file it cannot open
  }
  struct stat status {};
  std::string reason;
  if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
    reason = path + ": not a regular file";
  } else if (!segmentsLieInFile(file, static_cast<std::uint64_t>(status.st_size))) {
    reason = path + ": file too short for its loadable segments (truncated?)";
  }
  close(file);
  return reason;
}

void setReason(std::string* reason, const char* text) {
  if (reason != nullptr) {
    *reason = text != nullptr ? text : "unknown error";
  }
}

}  // namespace

LibraryHandle loadLibrary(const std::string& path, std::string* reason) {
  // dlopen searches the system paths for a bare name; a user typing a file
  // name means the file in the current folder.
  const std::string resolved = path.find('/') == std::string::npos ? "./" + path : path;
  const std::string refusal = reasonToRefuse(resolved);
  if (!refusal.empty()) {
    setReason(reason, refusal.c_str());
    return nullptr;
  }
  // RTLD_NOW: unresolved symbols fail here, not in the middle of a run.
  LibraryHandle library = dlopen(resolved.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    setReason(reason, dlerror());
  }
  return library;
}

SymbolAddress findSymbol(LibraryHandle library, const char* name, std::string* reason) {
  dlerror();  // clear a stale message
  // POSIX guarantees that a data pointer from dlsym converts to a function pointer.
  const auto symbol = reinterpret_cast<SymbolAddress>(dlsym(library, name));
  if (symbol == nullptr) {
    setReason(reason, dlerror());
  }
  return symbol;
}

bool isFunction(LibraryHandle, SymbolAddress symbol) {
  // The dynamic symbol table says what an exported name is.
  Dl_info info{};
  ElfW(Sym)* entry = nullptr;
  if (dladdr1(reinterpret_cast<void*>(symbol), &info, reinterpret_cast<void**>(&entry), RTLD_DL_SYMENT) == 0 ||
      entry == nullptr) {
    return false;
  }
  // ELF32_ST_TYPE and ELF64_ST_TYPE are the same low four bits.
  const unsigned type = ELF64_ST_TYPE(entry->st_info);
  return type == STT_FUNC || type == STT_GNU_IFUNC;
}

std::string libraryFile(LibraryHandle, SymbolAddress symbol) {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(symbol), &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  return info.dli_fname;
}

void releaseLibrary(LibraryHandle library) { dlclose(library); }

}  // namespace powell::platform
