// What keeps a package's stated sizes from becoming allocations: one bound on what a package may
// expand to, and failed allocations turned into broken packages.
#pragma once

#include <cstdint>
#include <new>
#include <stdexcept>

namespace vrq {

// The most bytes one package may expand to: a payload, a difference, a rebuilt payload or the
// database a script produces. The largest real payload is the virus database, some tens of MB;
// 256 MiB leaves it room to grow several times over, while one rebuild's buffers (old payload,
// instructions, new payload) still fit together in the 2 GiB of a 32-bit process. A stated
// length above it is refused before anything is allocated.
constexpr uint32_t kMaxPackageExpansion = 256u << 20;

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
