// Removing the engine's own working folders (the storage folders in the system's temporary
// folder, where every user may create entries) so that no one else's folder is taken for one
// and no link planted in one turns the removal onto files elsewhere:
// - a folder whose owner is not this account (its user or default owner) is left alone, where
//   the system keeps owners;
// - a restart-time deletion, which Windows carries out by path long after the run, is asked
//   for only below folders that no one but this account, SYSTEM and administrators may write,
//   from the entry's folder up to the removed folder itself;
// - from Windows 2000 on, every entry is opened without following a link, what was opened is
//   checked against what the listing showed, and it is deleted through that handle; each folder
//   of the walk is held open without delete sharing while its entries go, so that none of them
//   can be renamed or replaced by a link meanwhile.
#pragma once

#include <string>

#include "engine/run_state.h"
#include "system/file_moves.h"

namespace vrq {

// Windows 2000 and later: the whole removal through handles.
Removal RemoveOwnFolderThroughHandles(SGW32P& state, const std::string& folder,
                                      bool restart_time_fallback);

// Whether the folder (not a link) is this account's, by its owner; true where the system keeps
// no owners.
bool OwnedByThisAccount(const std::string& folder);

enum class FolderStanding {
  kNotThere,
  kOthers,     // another account's folder, or one whose owner cannot be read
  kOwnClosed,  // this account's, and none of its folders lets others write
  kOwnOpen,    // this account's, but others may write a folder of it
};

// For NT 4 and Windows 95/98/Me, which remove by path: the folder's owner and the access lists
// of its folders (links are not entered). Where no security is kept every folder is kOwnClosed.
FolderStanding StandingByPath(SGW32P& state, const std::string& folder);

}  // namespace vrq
