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

// What a rebuild shows on the progress display. The new package is written as its payload is
// rebuilt, so `saving` is set for the whole of that writing (the engine shows string 2699,
// "Saving package, this may take a while...", while it is set) and the difference's progress
// (0, 1 for each command, 2) arrives while it is set; it is cleared however the writing ends.
// A rebuild refused before the writing starts (old package unsigned or broken, difference
// unsound or producing less than it states) shows neither.
struct RebuildProgress {
  DiffProgress diff;
  std::function<void(bool busy)> saving;
};

// The new payload a loaded difference makes of an old payload, in memory (the database script,
// fuzzers); false when the difference states more than its instructions produce or than a
// held payload may be (kMaxHeldExpansion), or does not apply.
bool RebuildPayload(const std::vector<uint8_t>& old_payload, const DiffPackage& diff,
                    const DiffProgress& progress, std::vector<uint8_t>* rebuilt);

// Rebuilds the new full package from the old one and a differential package, streamed: memory
// stays the same whatever the packages' lengths (fixed buffers of about 1 MiB each). In order:
// - the old package's signature is checked (on a thread beside) while its payload is inflated
//   into a raw temporary file beside `new_path` ("<new_path>.<n>.old", the first n no file has,
//   created exclusively), which the difference's copies read back through a 1 MiB cache;
// - a first pass inflates the instructions and checks, without writing anything, that the
//   stream is sound, that every command applies and that they produce at least the stated new
//   length (more is cut off, as PerformDiff does);
// - a second pass inflates them again and writes the new payload straight into the new package
//   (FullPackageWriter), which must come to exactly the stated length;
// - the signature the difference carries is appended and the result checked like a download:
//   signed, and carrying `pinned_signature` (40 bytes) when given.
// A result that fails is removed; the temporary file goes on every way out, failures included.
// The disk needs room for the old payload inflated and the new package beside each other.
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
