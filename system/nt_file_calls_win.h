// File calls of the NT family that Windows 95 or NT 4 lack, looked up when first needed, and
// the steps built on them: deleting through a handle that was opened without following a link.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "system/access_lists.h"
#include "system/file_tree.h"

namespace vrq {

// Windows 2000 and later open a link itself (FILE_FLAG_OPEN_REPARSE_POINT) and can delete
// through the handle; NT 4 and Windows 95/98/Me ignore the flag, so their callers go by path.
bool HandlesCanStayOffLinks();

// The NT family keeps owners and access lists; Windows 95/98/Me keep none.
bool SystemKeepsSecurity();

// What the handle has open; false when that cannot be told.
bool ReadOpenedFileInformation(HANDLE handle, BY_HANDLE_FILE_INFORMATION* info);

// The entries of the folder the handle has open (with FILE_LIST_DIRECTORY), without "." and
// "..", names in the ANSI code page: listing by path would open the folder again, which its
// holder's sharing forbids. 0 or the Windows error.
uint32_t ListOpenedFolder(HANDLE folder, std::vector<FolderEntry>* entries);

// Marks what the handle has open for deletion when its last handle closes (a folder must be
// empty); a read-only file loses that attribute first. 0 or the Windows error.
uint32_t MarkForDeletion(HANDLE handle);

// The owner and the access list of what the handle has open (opened with READ_CONTROL).
// 0 or the Windows error.
uint32_t ReadSecurity(HANDLE handle, SecurityView* view);

}  // namespace vrq
