// Making difference instructions from an old and a new payload: a hashed match finder over the
// old payload, preferring copies that continue at the old cursor (the cheapest to encode).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vrq {

std::vector<uint8_t> MakeDifference(const uint8_t* old_payload, size_t old_length,
                                    const uint8_t* new_payload, size_t new_length);

}  // namespace vrq
