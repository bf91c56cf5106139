#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <cstdint>
#include <fstream>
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

// False for an ELF file of this process's class whose loadable segments
// reach past the end of the file: the loader maps them anyway and the
// process dies of SIGBUS when it reads them, so a truncated library must be
// turned away before dlopen. Anything else is left to dlopen to judge.
bool segmentsLieInFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  const std::streamoff end = file ? static_cast<std::streamoff>(file.tellg()) : -1;
  ElfW(Ehdr) header{};
  if (end < 0 || !file.seekg(0) || !file.read(reinterpret_cast<char*>(&header), sizeof header) ||
      !isNativeElf(header)) {
    return true;
  }
  std::vector<ElfW(Phdr)> segments(header.e_phnum);
  if (!file.seekg(static_cast<std::streamoff>(header.e_phoff)) ||
      !file.read(reinterpret_cast<char*>(segments.data()),
                 static_cast<std::streamsize>(segments.size() * sizeof(ElfW(Phdr))))) {
    return true;
  }
  const auto size = static_cast<std::uint64_t>(end);
  for (const ElfW(Phdr)& segment : segments) {
    if (segment.p_type == PT_LOAD && (segment.p_offset > size || segment.p_filesz > size - segment.p_offset)) {
      return false;
    }
  }
  return true;
}

}  // namespace

LibraryHandle loadLibrary(const std::string& path) {
  // dlopen searches the system paths for a bare name; a user typing a file
  // name means the file in the current folder.
  const std::string resolved = path.find('/') == std::string::npos ? "./" + path : path;
  if (!segmentsLieInFile(resolved)) {
    return nullptr;
  }
  // RTLD_NOW: unresolved symbols fail here, not in the middle of a run.
  return dlopen(resolved.c_str(), RTLD_NOW | RTLD_LOCAL);
}

SymbolAddress findSymbol(LibraryHandle library, const char* name) {
  // POSIX guarantees that a data pointer from dlsym converts to a function pointer.
  return reinterpret_cast<SymbolAddress>(dlsym(library, name));
}

void releaseLibrary(LibraryHandle library) { dlclose(library); }

}  // namespace powell::platform
