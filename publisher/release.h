// Laying out a whole update-server tree from a release folder (release.ini and the payload
// files it names): full and differential packages, part-information packages, the catalogue,
// servers.def and servers_mirror.def, and a ".stamp" beside every file.
#pragma once

#include <string>

#include "publisher/key_file.h"

namespace vrq {

// Empty text on success, else what went wrong.
std::string BuildRelease(const std::string& release_folder, const std::string& server_folder,
                         const DsaPrivateKey& key);

}  // namespace vrq
