// Rebuilding full packages from differential ones, and the virus database from its script.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config/setup_log.h"
#include "packages/difference.h"
#include "packages/package_store.h"
#include "packages/vpu_package.h"

namespace vrq {

// What a rebuild shows on the progress display: the difference's progress, then a busy mark
// while the rebuilt package is saved, which can take a while (the engine shows string 2699,
// "Saving package, this may take a while...", while it is set).
struct RebuildProgress {
  DiffProgress diff;
  std::function<void(bool busy)> saving;
};

// The new payload a loaded difference makes of an old payload; false when the difference states
// more than its instructions produce or than a package may expand to, or does not apply.
bool RebuildPayload(const std::vector<uint8_t>& old_payload, const DiffPackage& diff,
                    const DiffProgress& progress, std::vector<uint8_t>* rebuilt);

// Loads the difference, checks the old package's signature, rebuilds the new payload, saves it,
// appends the signature the difference carries and checks the result like a download: signed,
// and carrying `pinned_signature` (40 bytes) when given. A result that fails the check is
// removed.
bool RebuildFullPackage(const std::string& old_path, const std::string& diff_path,
                        const std::string& new_path, const RebuildProgress& progress = {},
                        const uint8_t* pinned_signature = nullptr);

// One differential step in `folder`: name-a.vpu and name-b-a.vpu give name-b.vpu, which must
// carry `pinned_signature` when given. The old full package goes on success, the difference in
// any case. 0, or 0x20000011.
uint32_t ApplyDiffStep(const std::string& folder, const std::string& name, uint32_t old_version,
                       uint32_t new_version, SetupLog& log, const RebuildProgress& progress = {},
                       const uint8_t* pinned_signature = nullptr);

// The database from vps-<vps_version>.vpu and vpsm-<vpsm_version>.vpu in `folder`: the script
// rebuilt by the difference, then run. 0 with the bytes, or 0x20000011 with a log line and no
// bytes.
uint32_t MakeVps(const std::string& folder, uint32_t vps_version, uint32_t vpsm_version,
                 SetupLog& log, std::vector<uint8_t>* database);
// The same at the current versions of the loaded vps and vpsm descriptions; 0x20000011 when
// either is not loaded.
uint32_t MakeVps(const PackageStore& store, const std::string& folder, SetupLog& log,
                 std::vector<uint8_t>* database);

}  // namespace vrq
