// Making the buffer-transformation script that rebuilds a virus database file: the database's
// bytes are kept scrambled (XOR with a mask) in the script's source, except that every zlib
// stream inside the database that level-9 compression reproduces exactly is kept inflated and
// recompressed by the script, so that consecutive databases differ only where they changed.
#pragma once

#include <cstdint>
#include <vector>

namespace vrq {

std::vector<uint8_t> MakeVpsScript(const std::vector<uint8_t>& database, uint8_t mask = 0xA5);

}  // namespace vrq
