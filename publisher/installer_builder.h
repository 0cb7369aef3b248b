// The installer a user downloads: the installer program (product/installer_stub_win.cpp) with a
// payload appended (signature/installer_payload.h) made from a release folder. A web installer
// carries the signed setup engine and the server lists, so the engine fetches everything else
// from the servers; an offline installer carries the engine and the whole installation set that
// the engine installs from without a network ("/sfx"): the catalogue, the part-information
// packages, every full package and the server lists.
#pragma once

#include <string>

#include "publisher/key_file.h"

namespace vrq {

enum class InstallerKind { kWeb, kOffline };

struct InstallerRequest {
  InstallerKind kind = InstallerKind::kWeb;
  std::string release_folder;
  std::string stub;    // the installer program; empty: RELEASE_DIR/installer/installer_stub.exe
  std::string output;  // written whole or not at all
};

// Empty text on success, else what went wrong. The engine ("setup/setup_rx_pro.exe" of the
// release folder) gets a binary trailer made with `key`, the signature it carries on the servers.
std::string BuildInstaller(const InstallerRequest& request, const DsaPrivateKey& key);

// Whether a file of an update server's tree belongs to an offline installer: every file at the
// top of the tree but the differential packages ("name-newer-older.vpu") and their stamps.
bool BelongsToOfflineSet(const std::string& server_file_name);

}  // namespace vrq
