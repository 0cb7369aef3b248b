// The NT family's list of virtual device drivers: the multi-string "VDD" value, zero-terminated
// paths ended by an empty string. Portable: the bytes come from and go to the registry on
// Windows (system/vdd_list_win.cpp).
#pragma once

#include <string>
#include <vector>

namespace vrq {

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

}  // namespace vrq
