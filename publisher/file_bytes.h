// Whole files as bytes, for the publisher's tools. Every writer checks each write and the close:
// a publisher must never ship a file that was cut short.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vrq {

// False when the file cannot be opened or read to its end.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes);

// Creates or replaces the file; on failure the partial file is removed.
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
bool WriteFileText(const std::string& path, const std::string& text);

// Appends to an existing file; on failure the file is cut back to its former length, so a
// half-written block never stays at its end.
bool AppendFileText(const std::string& path, const std::string& text);

}  // namespace vrq
