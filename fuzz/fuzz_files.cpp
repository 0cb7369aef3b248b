/*
 * Gives each fuzzing process one scratch folder and writes whole files into it. The folder is made
 * under the system temporary directory on the first ScratchFile call and removed by an exit
 * handler. Fail prints the property that broke and aborts.
 */
#include "fuzz/fuzz_files.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace vrq {
namespace fuzz {
namespace {

// Never destroyed: the exit handler that removes the folder runs after static destructors.
const std::string& Folder() {
  static const std::string* const folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "vrq-fuzz-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in the string's own buffer, so pattern holds the real
    // folder name afterwards.
    if (!mkdtemp(&pattern[0])) Fail("no scratch folder");
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(Folder(), ignored);
    });
    return new std::string(pattern);
  }();
  return *folder;
}

}  // namespace

std::string ScratchFile(const std::string& name) { return Folder() + "/" + name; }

void WriteScratchFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file || (size && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0)
    Fail("cannot write a scratch file");
}

void Fail(const char* what) {
  std::fprintf(stderr, "property failed: %s\n", what);
  std::abort();
}

}  // namespace fuzz
}  // namespace vrq
