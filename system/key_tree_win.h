// Removing a registry key with everything below it, the same way on every Windows: the NT
// family's RegDeleteKeyA deletes only keys without subkeys, so the subkeys go first.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace vrq {

// 0 when the key is gone afterwards (also when it never was), else the registry's error.
// An empty key name is refused (ERROR_INVALID_PARAMETER): it would stand for the root itself.
uint32_t RemoveKeyWithSubkeys(HKEY root, const std::string& key);

}  // namespace vrq
