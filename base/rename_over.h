// Putting a finished file in the place of another, for files rewritten through a temporary
// copy beside them.
#pragma once

#include <string>

namespace vrq {

// Renames `from` to `to`, replacing `to` when it exists. On failure `to` is as it was and
// `from` is left for the caller to remove.
bool RenameOver(const std::string& from, const std::string& to);

}  // namespace vrq
