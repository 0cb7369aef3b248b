// What keeps a package's stated sizes from becoming allocations: bounds on what a package may
// expand to, and failed allocations turned into broken packages.
#pragma once

#include <cstdint>
#include <new>
#include <stdexcept>

namespace vrq {

// The most bytes a package may expand to where the whole of it is held in memory: a payload
// LoadFullPackage returns (catalogues, part information, program payloads), a difference
// LoadDiffPackage returns, the database script MakeVps rebuilds, and the database that script
// produces. The largest of them is the virus database, some tens of MB; 256 MiB leaves it room
// to grow several times over while the buffers of one such operation still fit together in the
// 2 GiB of a 32-bit process. A stated length above it is refused before anything is allocated.
constexpr uint32_t kMaxHeldExpansion = 256u << 20;

// The most bytes a package may expand to where it is only ever streamed through buffers of a
// fixed size (rebuilding a full package from a difference, extracting a payload to a file,
// comparing a payload with a file): memory does not grow with the length, so only the format's
// 32-bit length fields and the disk bound it.
constexpr uint32_t kMaxStreamedExpansion = UINT32_MAX;

// Package operations report failure, never throw: memory that cannot be had is one more way for
// a package to be broken. `operation` run, or `failure` when an allocation in it failed.
template <class Result, class Operation>
Result FailOnAllocation(Result failure, Operation&& operation) {
  try {
    return operation();
  } catch (const std::bad_alloc&) {
    return failure;
  } catch (const std::length_error&) {
    return failure;
  }
}

}  // namespace vrq
