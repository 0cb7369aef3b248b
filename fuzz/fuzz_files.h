// Files for fuzz targets that reach the package store through paths: one scratch folder per
// fuzzing process, removed when it exits normally.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vrq {
namespace fuzz {

// The folder joined with `name`.
std::string ScratchFile(const std::string& name);
// Writes the bytes as the whole file; aborts when it cannot (the run would prove nothing).
void WriteScratchFile(const std::string& path, const uint8_t* data, size_t size);
// Ends the run at once with a message: a property of the code does not hold.
[[noreturn]] void Fail(const char* what);

}  // namespace fuzz
}  // namespace vrq
