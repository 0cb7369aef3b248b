#include "packages/vpu_package.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>

#include "base/string_printf.h"
#include "packages/full_package_writer.h"
#include "packages/inflating_reader.h"
#include "packages/package_limits.h"

namespace vrq {
namespace {

constexpr uint32_t kPackageBroken = 0x20000011;
constexpr size_t kDigestBlock = 0x100000;
constexpr size_t kStreamBlock = 0x100000;  // the largest block InflatingReader hands out

bool ReadMagic(ByteStream& stream, const char* magic) {
  char bytes[kPackageMagicLength];
  return stream.ReadExact(bytes, sizeof bytes) && std::memcmp(bytes, magic, sizeof bytes) == 0;
}

// Inflates `stream_length` compressed bytes into at most `stated_length` bytes, handing them to
// `sink` one block at a time instead of keeping them. False when the stream does not fit
// (StreamFits with `max_stated`), is not sound, or the sink refuses a block.
bool InflateInBlocks(ByteStream& stream, uint32_t stated_length, uint32_t stream_length, uint32_t max_stated,
                     const PayloadSink& sink) {
  InflatingReader reader;
  if (!reader.Begin(stream, stated_length, stream_length, max_stated)) return false;
  const uint8_t* data = nullptr;
  size_t length = 0;
  while (reader.NextBlock(&data, &length))
    if (!sink(data, length)) return false;
  return reader.Finish();
}

// The same into a vector that ends up holding exactly the inflated bytes: room for the stated
// length is reserved, never zero-filled, so only what inflates is ever touched.
bool Inflate(ByteStream& stream, uint32_t stated_length, uint32_t stream_length, std::vector<uint8_t>* out) {
  InflatingReader reader;
  if (!reader.Begin(stream, stated_length, stream_length, kMaxHeldExpansion)) return false;
  std::vector<uint8_t> payload;
  payload.reserve(stated_length);
  const uint8_t* data = nullptr;
  size_t length = 0;
  while (reader.NextBlock(&data, &length)) payload.insert(payload.end(), data, data + length);
  if (!reader.Finish()) return false;
  out->swap(payload);
  return true;
}

bool ReadFullPackageHeader(ByteStream& stream, uint32_t* stated, uint32_t* stream_length) {
  return ReadMagic(stream, kFullPackageMagic) && stream.ReadU32(stated) && stream.ReadU32(stream_length);
}

// Equality eight bytes at a time: the memcmp of the runtime the product links against goes byte
// by byte, and the engine's own file is tens of megabytes.
bool SameBytes(const uint8_t* a, const uint8_t* b, size_t length) {
  size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) return false;
  }
  for (; i < length; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Closes a package file being written; one that was not written whole is deleted.
bool KeepIfWritten(FileStream& file, const std::string& path, bool written) {
  written = file.Close() && written;
  if (!written) std::remove(path.c_str());
  return written;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

bool LoadFullPackage(ByteStream& stream, std::vector<uint8_t>* payload) {
  uint32_t stated = 0, stream_length = 0;
  return ReadFullPackageHeader(stream, &stated, &stream_length) &&
         FailOnAllocation(false, [&] { return Inflate(stream, stated, stream_length, payload); });
}

bool StreamFullPackage(ByteStream& stream, const PayloadSink& sink) {
  uint32_t stated = 0, stream_length = 0;
  return ReadFullPackageHeader(stream, &stated, &stream_length) && FailOnAllocation(false, [&] {
           return InflateInBlocks(stream, stated, stream_length, kMaxStreamedExpansion, sink);
         });
}

bool StreamFullPackage(const std::string& path, const PayloadSink& sink) {
  FileStream file;
  return file.OpenRead(path) && StreamFullPackage(file, sink);
}

bool LoadFullPackage(const std::string& path, std::vector<uint8_t>* payload) {
  FileStream file;
  return file.OpenRead(path) && LoadFullPackage(file, payload);
}

bool ReadDiffPackageHeader(ByteStream& stream, DiffPackageHeader* header) {
  DiffPackageHeader read;
  if (!ReadMagic(stream, kDiffPackageMagic) || !stream.ReadU32(&read.old_length) ||
      !stream.ReadU32(&read.new_length) || !stream.ReadExact(read.signature, sizeof read.signature) ||
      !stream.ReadU32(&read.difference_length) || !stream.ReadU32(&read.stream_length))
    return false;
  *header = read;
  return true;
}

bool LoadDiffPackage(const std::string& path, DiffPackage* package) {
  FileStream file;
  return file.OpenRead(path) && LoadDiffPackage(file, package);
}

bool LoadDiffPackage(ByteStream& file, DiffPackage* package) {
  DiffPackageHeader header;
  DiffPackage loaded;
  if (!ReadDiffPackageHeader(file, &header) || !FailOnAllocation(false, [&] {
        return Inflate(file, header.difference_length, header.stream_length, &loaded.difference);
      }))
    return false;
  loaded.old_length = header.old_length;
  loaded.new_length = header.new_length;
  std::memcpy(loaded.signature, header.signature, sizeof loaded.signature);
  *package = std::move(loaded);
  return true;
}

bool SaveFullPackage(const std::string& path, const uint8_t* payload, size_t length) {
  if (length > kMaxStreamedExpansion) return false;  // the format's length field cannot say it
  return FailOnAllocation(false, [&] {
    FullPackageWriter writer;
    return writer.Create(path, static_cast<uint32_t>(length)) && writer.Write(payload, length) && writer.Finish();
  });
}

// The smallest zlib stream of a few deflate settings: differences are made once and fetched
// by every client, and any zlib stream inflates the same.
bool CompressSmallest(const std::vector<uint8_t>& input, std::vector<uint8_t>* best) {
  best->clear();
  if (input.size() > kMaxHeldExpansion) return false;  // no engine would load it
  for (int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED}) {
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, 15, 9, strategy) != Z_OK) return false;
    std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(input.size())));
    z.next_in = const_cast<Bytef*>(input.data());
    z.avail_in = static_cast<uInt>(input.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) return false;
    if (best->empty() || out.size() < best->size()) best->swap(out);
  }
  return true;
}

bool SaveDiffPackage(const std::string& path, const DiffPackage& package) {
  std::vector<uint8_t> compressed;
  if (!FailOnAllocation(false, [&] { return CompressSmallest(package.difference, &compressed); }))
    return false;
  FileStream file;
  if (!file.Create(path)) return false;
  size_t done = 0;
  const bool ok = file.Write(kDiffPackageMagic, kPackageMagicLength, &done) &&
                  file.WriteU32(package.old_length) && file.WriteU32(package.new_length) &&
                  file.Write(package.signature, sizeof package.signature, &done) &&
                  file.WriteU32(static_cast<uint32_t>(package.difference.size())) &&
                  file.WriteU32(static_cast<uint32_t>(compressed.size())) &&
                  file.Write(compressed.data(), compressed.size(), &done) && done == compressed.size();
  return KeepIfWritten(file, path, ok);
}

std::string FullPackageFileName(const std::string& name, uint32_t version) {
  return Lower(StringPrintf("%s-%x.vpu", name.c_str(), version));
}

std::string DiffPackageFileName(const std::string& name, uint32_t first, uint32_t second) {
  return Lower(StringPrintf("%s-%x-%x.vpu", name.c_str(), first, second));
}

Md5Digest DigestFileRange(const std::string& path, int64_t start, int64_t end) {
  Md5Digest zero{};
  FileStream file;
  if (!file.OpenRead(path)) return zero;
  const int64_t size = file.Size();
  if (end < 1) end += size;
  if (start < 0 || end < start || size < end || !file.Seek(start, kSeekSet)) return zero;

  Md5 md5;
  // A small range needs no whole block of fresh memory.
  const size_t block_length = static_cast<size_t>(std::max<int64_t>(1, std::min<int64_t>(end - start, kDigestBlock)));
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[block_length]);
  if (!block) return zero;
  for (int64_t left = end - start; left > 0;) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(left, block_length));
    size_t got = 0;
    if (!file.Read(block.get(), want, &got) || got != want) return zero;
    md5.Update(block.get(), got);
    left -= static_cast<int64_t>(got);
  }
  return md5.Final();
}

uint32_t ExtractPayloadToFile(const std::string& package_path, const std::string& destination,
                              Md5Digest* digest, std::string* failure) {
  // The package is inflated once to nowhere before the destination is touched: a package that
  // does not load leaves the file there (an installed one) as it was. Both passes stream.
  if (!StreamFullPackage(package_path, [](const uint8_t*, size_t) { return true; })) {
    *failure = "load";
    return kPackageBroken;
  }
  FileStream out;
  if (!out.Create(destination)) {
    *failure = "create";
    return kPackageBroken;
  }
  // The digest covers only the bytes that reached the file: a short file must never come with
  // the whole payload's digest, which the caller compares with the installed file's.
  Md5 md5;
  bool written = true;
  const bool loaded = StreamFullPackage(package_path, [&](const uint8_t* data, size_t length) {
    size_t done = 0;
    written = out.Write(data, length, &done) && done == length;
    md5.Update(data, done);
    return written;
  });
  if (digest) *digest = md5.Final();
  const bool kept = KeepIfWritten(out, destination, loaded && written);
  if (!kept) {
    // Loaded the first time but not the second: the package changed in between.
    *failure = written && !loaded ? "load" : "write";
    return kPackageBroken;
  }
  return 0;
}

bool PayloadMatchesFile(const std::string& package_path, const std::string& path) {
  FileStream file, package;
  uint32_t stated = 0, stream_length = 0;
  if (!file.OpenRead(path) || !package.OpenRead(package_path) ||
      !ReadFullPackageHeader(package, &stated, &stream_length) || file.Size() > static_cast<int64_t>(stated))
    return false;
  std::unique_ptr<uint8_t[]> installed(new (std::nothrow) uint8_t[kStreamBlock]);
  if (!installed) return false;
  const auto same = [&](const uint8_t* block, size_t length) {
    size_t got = 0;
    return file.Read(installed.get(), length, &got) && got == length &&
           SameBytes(installed.get(), block, length);
  };
  return FailOnAllocation(false, [&] {
           return InflateInBlocks(package, stated, stream_length, kMaxStreamedExpansion, same);
         }) &&
         file.Position() == file.Size();
}

}  // namespace vrq
