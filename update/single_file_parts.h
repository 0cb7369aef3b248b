// The parts that are one file each: the news page and the setup engine's own replacement. Each
// step compares the file in place with the package's payload, writes it only when they differ,
// logs whether anything changed, and marks the run as having done something only when it did.
#pragma once

#include <cstdint>
#include <string>

#include "signature/md5.h"
#include "update/update_context.h"

namespace vrq {

// Writes the payload of `package`'s current full package (in the setup folder) to
// `destination`; its MD5 goes to `digest` when given. 0, or 0x20000011 when the package has no
// description, cannot be loaded or its payload cannot be written whole.
uint32_t ExtractSingleFileVpu(UpdateContext& context, const std::string& destination,
                              int package, Md5Digest* digest);

// "iBrief.htm" in the read-write folder from the news package of the run language.
uint32_t UpdateNews(UpdateContext& context);

// "setup.ovr" and "setiface.ovr" in the setup folder from the next engine's packages, the
// latter copied over "setiface.dll" as well; an installation also places the engine when the
// folder has none. The caller ends the run with 0x20000010, after
// which the next engine carries on.
uint32_t ReplaceSetupFiles(UpdateContext& context);

// Copies "setiface.ovr" over "setiface.dll" in `setup_folder`; the copy is tried, not required
// (the library in use stays until the next engine replaces it).
void CopySetupInterface(const std::string& setup_folder);

// A setup folder without "setup_rx_pro.exe" (a new installation) gets "setup.ovr" under that
// name, so that the uninstall entry and the update service find the engine. One that is there is
// left alone: it may be the engine that runs, and the product's programs replace it from
// "setup.ovr" before they start an update.
void PlaceSetupEngine(const std::string& setup_folder);

}  // namespace vrq
