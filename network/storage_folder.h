// The run's private working folder "_rx_proI.tm~XXXXXX" in the system temporary folder
// (the path variable %TEMP%), removed with any left over by earlier runs when the run ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/run_state.h"
#include "system/handles.h"

namespace vrq {

// TEMP, else TMP, else C:\TEMP, with environment references expanded; when that folder does
// not exist, C:\TEMP is created and used.
std::string SystemTempFolder();

// The security the run's folder is made with: when the engine runs elevated (SYSTEM, or with
// the Administrators group enabled), a protected access list of full control for the running
// account, SYSTEM and administrators, inherited by files and subfolders; empty (inherit the
// Temp folder's) otherwise and where the system keeps no security.
std::vector<uint8_t> StorageFolderDescriptor();

// Removes the storage folders in the system temporary folder, except those of runs still
// going (each run keeps a lock file open in its own folder) and those of other accounts: any
// user may make a folder of that name there (system/file_tree.h, DeleteFolderTree).
void RemoveStorageFolders(SGW32P& state, bool restart_time_fallback);

class StorageFolder {
 public:
  explicit StorageFolder(SGW32P& state) : state_(state) {}
  StorageFolder(const StorageFolder&) = delete;
  StorageFolder& operator=(const StorageFolder&) = delete;
  // The exit clean-up, when Create registered it.
  ~StorageFolder();

  // Makes the run's folder unless "/sfxstorage" named one; 0 or a Windows error code.
  uint32_t Create();

 private:
  SGW32P& state_;
  ScopedHandle lock_;
  bool cleanup_registered_ = false;
  std::string program_folder_at_creation_;
};

}  // namespace vrq
