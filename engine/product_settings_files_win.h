// The product settings file ravix4.ini in "%RWPATH%" and the OEM file "oem.ini" in the program
// folder, written as engine/product_settings.h says, each in one whole-file write.
#pragma once

#include <cstdint>

#include "engine/run_state.h"
#include "packages/package_store.h"
#include "update/progress_display.h"

namespace vrq {

// At an installation: "oem.ini" when an OEM id is set, then the installation's keys. Failures to
// write are logged (by the settings file writer's callers) and do not fail the run: always 0.
uint32_t WriteProductSettingsFiles(SGW32P& state, const PackageStore& store,
                                   ProgressDisplay& progress);
// At an update: the update's keys. Always 0.
uint32_t UpdateProductSettingsFiles(SGW32P& state, const PackageStore& store,
                                    ProgressDisplay& progress);

}  // namespace vrq
