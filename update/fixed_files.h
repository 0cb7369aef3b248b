// The small files every update run polls: the server definitions, the catalogue and, on a
// mirror, the additional files; then the part-information packages the catalogue names.
#pragma once

#include <cstdint>

#include "update/update_context.h"

namespace vrq {

constexpr char kProductCatalogue[] = "prod-rx_pro.vpu";

// servers.def, servers_mirror.def (mirrors only; its failure is lived with), the server chosen
// again from the fresh definitions, prod-rx_pro.vpu and the additional files (mirrors only).
// 0 or the first failure, logged.
uint32_t FetchFixedFiles(UpdateContext& context);

// For every part that is requested or whose part information is missing: requests it, makes
// sure the latest part-information package is in the package directory, takes it as installed
// and removes the older ones. A part the catalogue does not list, or lists older than the
// installed one, is logged and keeps what is installed. 0 or the first failed fetch.
uint32_t FetchPartInfos(UpdateContext& context);

}  // namespace vrq
