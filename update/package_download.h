// Carrying out the plan: every planned package fetched whole or as a chain of differences
// applied step by step, a broken chain falling back to the full package, and the parts that
// received something new recorded.
#pragma once

#include <cstdint>
#include <string>

#include "update/update_context.h"

namespace vrq {

// Differential steps one package may take in one run.
constexpr int kMaxDiffSteps = 100;

// Fetches the package file `name` of `size` bytes into the setup folder, signed and, when
// `pinned_signature` is given (a full package: the one its part information names), carrying
// exactly that signature; success means something was done. Logged with its result.
uint32_t DldPackage(UpdateContext& context, const std::string& name, uint32_t size,
                    const uint8_t* pinned_signature);

// Plans the requested parts for the installed components and fetches and rebuilds every
// package of the plan, in package order. 0, 0x20000011 for a package without a description,
// or the first failed fetch of a full package.
uint32_t DownloadAndRebuild(UpdateContext& context);

// The part whose bit a package that received something sets in the updated parts, or -1.
int UpdatedPartOfPackage(int package, const FileBitmap& requested, uint16_t language);

}  // namespace vrq
