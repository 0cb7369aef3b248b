// Whole files as bytes, for the publisher's tools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vrq {

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes);
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace vrq
