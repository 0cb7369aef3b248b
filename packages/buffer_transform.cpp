#include "packages/buffer_transform.h"

#include <zlib.h>

#include <cstring>

#include "base/byte_stream.h"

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

}  // namespace

bool PerformBufferTransformations(const uint8_t* script, size_t length, std::vector<uint8_t>* output) {
  output->clear();
  MemoryStream in(script, length);
  uint32_t source_length = 0, output_length = 0;
  if (!in.ReadU32(&source_length)) return false;
  const uint8_t* source = in.ReadAlloc(source_length);
  if (!source || !in.ReadU32(&output_length)) return false;
  const int64_t operations_start = in.Position();

  // First pass: every operation well-formed and inside its bounds, the terminator and the CRC
  // present, and an output size that the operations could fill at all, before any allocation.
  uint64_t fillable = 0;
  uint8_t code = 0, argument_length = 0;
  Operation op;
  for (;;) {
    if (!in.ReadU8(&code) || !in.ReadU8(&argument_length)) return false;
    if (code == kTransformEnd) break;
    if (!ReadOperation(in, code, argument_length, source_length, output_length, &op)) return false;
    fillable += code == kTransformDeflate
                    ? std::min<uint64_t>(op.output_count, compressBound(op.source_count))
                    : op.source_count;
  }
  uint32_t crc = 0;
  if (!in.ReadU32(&crc) || output_length > fillable) return false;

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

}  // namespace vrq
