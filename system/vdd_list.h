// The NT family's list of virtual device drivers: the multi-string "VDD" value, zero-terminated
// paths ended by an empty string. Portable: the bytes come from and go to the registry on
// Windows (system/vdd_list_win.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/setup_log.h"

namespace vrq {

// Under HKEY_LOCAL_MACHINE, and the value in it.
extern const char kVddKey[];
extern const char kVddValueName[];

// A larger list is not one Windows wrote: it is left alone.
constexpr uint32_t kMaxVddListBytes = 32768;

// The list's paths in order. Empty strings inside the list are dropped, and a last path that
// lacks its terminator (a list that ends early) still counts; nothing is read past the bytes.
std::vector<std::string> ReadVddPaths(const std::vector<char>& value);

// The value for the paths: each with its terminator, then the empty string. An empty list is
// two zero bytes, as Windows writes it.
std::vector<char> VddValue(const std::vector<std::string>& paths);

// Takes every entry that is the path (ignoring case) out of the list, keeping the others in
// their order; false when there was none.
bool RemoveVddPath(std::vector<std::string>& paths, const std::string& path);

// The path once, at the end of the list; an empty path is not added.
void AddVddPath(std::vector<std::string>& paths, const std::string& path);

// The NT family's list in the registry (elsewhere: 0 and true, nothing done). (Windows only.)
//
// The path once, at the end of the list; the key and the value are created when missing. 0 or the
// registry error (ERROR_INVALID_DATA for a list over kMaxVddListBytes), logged as "AddToVDDs: ...".
uint32_t AddToVDDs(SetupLog& log, uint32_t os_flags, const std::string& path);

// Takes every entry that is the path out of the list, rewriting it only when one was there. False
// when the list cannot be read (missing, or not of 2 to kMaxVddListBytes bytes) or written.
bool RemoveFromVDDs(uint32_t os_flags, const std::string& path);

}  // namespace vrq
