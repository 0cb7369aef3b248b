#include "packages/buffer_transform.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "base/byte_stream.h"
#include "packages/package_limits.h"

namespace vrq {
namespace {

struct Operation {
  uint8_t code;
  uint32_t source_offset, source_count, output_offset, output_count;  // count: capacity for deflate
  uint8_t mask;
};

// Reads one operation and checks it against S and N; false for any malformed one.
bool ReadOperation(MemoryStream& in, uint8_t code, uint8_t argument_length, uint32_t source_length,
                   uint32_t output_length, Operation* op) {
  op->code = code;
  op->mask = 0;
  if (code == kTransformDeflate) {
    if (argument_length != 16) return false;
    if (!in.ReadU32(&op->source_offset) || !in.ReadU32(&op->source_count) ||
        !in.ReadU32(&op->output_offset) || !in.ReadU32(&op->output_count))
      return false;
  } else if (code == kTransformXorCopy) {
    if (argument_length != 13) return false;
    if (!in.ReadU32(&op->source_offset) || !in.ReadU32(&op->source_count) ||
        !in.ReadU32(&op->output_offset) || !in.ReadU8(&op->mask))
      return false;
    op->output_count = op->source_count;
  } else {
    return false;
  }
  return static_cast<uint64_t>(op->source_offset) + op->source_count <= source_length &&
         static_cast<uint64_t>(op->output_offset) + op->output_count <= output_length;
}

// Whether the ranges the operations may write cover every byte of [0, N). Deflate counts the
// most it could produce (capacity, or zlib's bound for its source), so no script that could
// write every byte is refused; bytes that no operation can reach have no defined value.
bool CoversOutput(std::vector<std::pair<uint32_t, uint32_t>>& ranges, uint32_t output_length) {
  std::sort(ranges.begin(), ranges.end());
  uint32_t covered = 0;  // [0, covered) is written
  for (const auto& [begin, end] : ranges) {
    if (begin > covered) return false;
    covered = std::max(covered, end);
  }
  return covered >= output_length;
}

bool Transform(const uint8_t* script, size_t length, std::vector<uint8_t>* output) {
  MemoryStream in(script, length);
  uint32_t source_length = 0, output_length = 0;
  if (!in.ReadU32(&source_length)) return false;
  const uint8_t* source = in.ReadAlloc(source_length);
  if (!source || !in.ReadU32(&output_length) || output_length > kMaxHeldExpansion) return false;
  const int64_t operations_start = in.Position();

  // First pass: every operation well-formed and inside its bounds, the terminator and the CRC
  // present, and every output byte within reach of an operation, before the output exists.
  std::vector<std::pair<uint32_t, uint32_t>> written;  // [begin, end) each operation may write
  uint8_t code = 0, argument_length = 0;
  Operation op;
  for (;;) {
    if (!in.ReadU8(&code) || !in.ReadU8(&argument_length)) return false;
    if (code == kTransformEnd) break;
    if (!ReadOperation(in, code, argument_length, source_length, output_length, &op)) return false;
    // zlib's bound is a uLong, 32 bits on Windows: for sources beyond any package's size only
    // the capacity limits a deflate.
    const uint64_t deflated =
        op.source_count > kMaxHeldExpansion ? op.output_count : compressBound(op.source_count);
    const uint64_t reach =
        code == kTransformDeflate ? std::min<uint64_t>(op.output_count, deflated) : op.source_count;
    if (reach) written.emplace_back(op.output_offset, static_cast<uint32_t>(op.output_offset + reach));
  }
  uint32_t crc = 0;
  if (!in.ReadU32(&crc) || !CoversOutput(written, output_length)) return false;
  std::vector<std::pair<uint32_t, uint32_t>>().swap(written);

  std::vector<uint8_t> out(output_length);
  in.Seek(operations_start, kSeekSet);
  for (;;) {
    in.ReadU8(&code);
    in.ReadU8(&argument_length);
    if (code == kTransformEnd) break;
    ReadOperation(in, code, argument_length, source_length, output_length, &op);
    const uint8_t* from = source + op.source_offset;
    uint8_t* to = out.data() + op.output_offset;
    if (code == kTransformDeflate) {
      uLongf capacity = op.output_count;
      if (compress2(to, &capacity, from, op.source_count, 9) != Z_OK) return false;
    } else {
      for (uint32_t i = 0; i < op.source_count; ++i) to[i] = from[i] ^ op.mask;
    }
  }
  if (crc32(0, out.data(), static_cast<uInt>(out.size())) != crc) return false;
  output->swap(out);
  return true;
}

}  // namespace

bool PerformBufferTransformations(const uint8_t* script, size_t length, std::vector<uint8_t>* output) {
  output->clear();
  return FailOnAllocation(false, [&] { return Transform(script, length, output); });
}

}  // namespace vrq
