// Package and part-information names come from the catalogue, the settings files and the
// network, and become file names ("name-version.vpu", "part-name-version.vpu"). Only the
// characters of the product's own names are accepted, so that a name never names a path.
#pragma once

#include <cstddef>
#include <string>

namespace vrq {

constexpr size_t kMaxPackageNameChars = 63;

// Letters, digits and underscores, 1 to kMaxPackageNameChars of them. No dash: it separates a
// name from its version in file names.
bool IsSafePackageName(const std::string& name);

}  // namespace vrq
