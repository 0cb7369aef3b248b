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
#include "packages/package_limits.h"

namespace vrq {
namespace {

constexpr uint32_t kPackageBroken = 0x20000011;
// zlib never inflates by more than about 1032:1; a stated length beyond that bound cannot be
// honest, and refusing it early keeps a tiny file from asking for gigabytes.
constexpr uint64_t kMaxInflateRatio = 1032;
constexpr size_t kDigestBlock = 0x100000;
constexpr size_t kStreamBlock = 0x100000;

bool ReadMagic(ByteStream& stream, const char* magic) {
  char bytes[kPackageMagicLength];
  return stream.ReadExact(bytes, sizeof bytes) && std::memcmp(bytes, magic, sizeof bytes) == 0;
}

// Whether the compressed stream is all there and its stated length one it could honestly have.
bool StreamFits(ByteStream& stream, uint32_t stated_length, uint32_t stream_length) {
  const int64_t available = stream.Size() - stream.Position();
  if (static_cast<int64_t>(stream_length) > available) return false;  // truncated
  return stated_length <= kMaxPackageExpansion &&
         stated_length <= (static_cast<uint64_t>(stream_length) + 64) * kMaxInflateRatio;
}

// Reads `stream_length` compressed bytes and inflates them into at most `stated_length` bytes.
// The compressed bytes pass through one small block instead of a buffer of their own: the same
// result as inflating the whole stream at once, without touching as much fresh memory.
bool Inflate(ByteStream& stream, uint32_t stated_length, uint32_t stream_length,
             std::vector<uint8_t>* out) {
  if (!StreamFits(stream, stated_length, stream_length)) return false;

  std::vector<uint8_t> payload(stated_length);
  const size_t block_length = std::max<size_t>(1, std::min<size_t>(stream_length, kStreamBlock));
  std::unique_ptr<uint8_t[]> block(new uint8_t[block_length]);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  uint8_t spare = 0;  // an empty payload still needs somewhere to notice unexpected output
  z.next_out = stated_length ? payload.data() : &spare;
  z.avail_out = stated_length ? stated_length : 1;
  uint32_t left = stream_length;
  int rc = Z_OK;
  while (rc == Z_OK) {
    if (z.avail_in == 0 && left > 0) {
      const size_t want = std::min<size_t>(left, block_length);
      if (!stream.ReadExact(block.get(), want)) break;
      left -= static_cast<uint32_t>(want);
      z.next_in = block.get();
      z.avail_in = static_cast<uInt>(want);
    }
    rc = inflate(&z, Z_NO_FLUSH);  // Z_BUF_ERROR: input ran out, or more output than stated
  }
  const uLong produced = z.total_out;
  inflateEnd(&z);
  if (rc != Z_STREAM_END || produced > stated_length) return false;
  if (left > 0) stream.Seek(left, kSeekCurrent);  // bytes after the stream's end are not looked at
  payload.resize(produced);
  out->swap(payload);
  return true;
}

// Inflates like Inflate, under the same bounds, but hands the output to `sink` one block at a
// time instead of keeping it: for a caller that only looks at the payload once. False as soon as
// the sink refuses a block.
bool InflateInBlocks(ByteStream& stream, uint32_t stated_length, uint32_t stream_length,
                     const std::function<bool(const uint8_t*, size_t)>& sink) {
  if (!StreamFits(stream, stated_length, stream_length)) return false;

  const size_t in_length = std::max<size_t>(1, std::min<size_t>(stream_length, kStreamBlock));
  const size_t out_length = std::min<size_t>(static_cast<size_t>(stated_length) + 1, kStreamBlock);
  std::unique_ptr<uint8_t[]> in(new uint8_t[in_length]), out(new uint8_t[out_length]);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  uint32_t left = stream_length;
  int rc = Z_OK;
  bool taken = true;
  while (rc == Z_OK && taken) {
    if (z.avail_in == 0 && left > 0) {
      const size_t want = std::min<size_t>(left, in_length);
      if (!stream.ReadExact(in.get(), want)) break;
      left -= static_cast<uint32_t>(want);
      z.next_in = in.get();
      z.avail_in = static_cast<uInt>(want);
    }
    z.next_out = out.get();
    z.avail_out = static_cast<uInt>(out_length);
    rc = inflate(&z, Z_NO_FLUSH);
    const size_t produced = out_length - z.avail_out;
    // One byte beyond the stated length is enough to know the stream is broken.
    if (z.total_out > stated_length) break;
    taken = produced == 0 || sink(out.get(), produced);
  }
  const bool ended = taken && rc == Z_STREAM_END && z.total_out <= stated_length;
  inflateEnd(&z);
  return ended;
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
  if (!ReadMagic(stream, kFullPackageMagic) || !stream.ReadU32(&stated) ||
      !stream.ReadU32(&stream_length))
    return false;
  return FailOnAllocation(false, [&] { return Inflate(stream, stated, stream_length, payload); });
}

bool StreamFullPackage(ByteStream& stream, const PayloadSink& sink) {
  uint32_t stated = 0, stream_length = 0;
  if (!ReadMagic(stream, kFullPackageMagic) || !stream.ReadU32(&stated) ||
      !stream.ReadU32(&stream_length))
    return false;
  return FailOnAllocation(false, [&] { return InflateInBlocks(stream, stated, stream_length, sink); });
}

bool StreamFullPackage(const std::string& path, const PayloadSink& sink) {
  FileStream file;
  return file.OpenRead(path) && StreamFullPackage(file, sink);
}

bool LoadFullPackage(const std::string& path, std::vector<uint8_t>* payload) {
  FileStream file;
  return file.OpenRead(path) && LoadFullPackage(file, payload);
}

bool LoadDiffPackage(const std::string& path, DiffPackage* package) {
  FileStream file;
  return file.OpenRead(path) && LoadDiffPackage(file, package);
}

bool LoadDiffPackage(ByteStream& file, DiffPackage* package) {
  DiffPackage loaded;
  uint32_t difference_length = 0, stream_length = 0;
  if (!ReadMagic(file, kDiffPackageMagic) ||
      !file.ReadU32(&loaded.old_length) || !file.ReadU32(&loaded.new_length) ||
      !file.ReadExact(loaded.signature, sizeof loaded.signature) ||
      !file.ReadU32(&difference_length) || !file.ReadU32(&stream_length) ||
      !FailOnAllocation(false, [&] {
        return Inflate(file, difference_length, stream_length, &loaded.difference);
      }))
    return false;
  *package = std::move(loaded);
  return true;
}

bool SaveFullPackage(const std::string& path, const uint8_t* payload, size_t length) {
  // Deflated block by block straight into the file, with compress2's settings: the stream is the
  // one compress2 makes, which rebuilt packages must match byte for byte to carry their signature.
  if (length > kMaxPackageExpansion) return false;  // no engine would load it
  FileStream file;
  if (!file.Create(path)) return false;
  z_stream z{};
  const bool initialized = deflateInit(&z, 9) == Z_OK;
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[kStreamBlock]);
  size_t done = 0;
  bool ok = initialized && block && file.Write(kFullPackageMagic, kPackageMagicLength, &done) &&
       file.WriteU32(static_cast<uint32_t>(length)) && file.WriteU32(0);  // stream length follows
  z.next_in = const_cast<Bytef*>(payload);
  z.avail_in = static_cast<uInt>(length);
  int rc = Z_OK;
  while (ok && rc == Z_OK) {
    z.next_out = block.get();
    z.avail_out = static_cast<uInt>(kStreamBlock);
    rc = deflate(&z, Z_FINISH);
    const size_t produced = kStreamBlock - z.avail_out;
    ok = (rc == Z_OK || rc == Z_STREAM_END) && file.Write(block.get(), produced, &done) && done == produced;
  }
  const uLong stream_length = z.total_out;
  if (initialized) deflateEnd(&z);
  ok = ok && rc == Z_STREAM_END && stream_length <= UINT32_MAX &&
       file.Seek(kPackageMagicLength + 4, kSeekSet) && file.WriteU32(static_cast<uint32_t>(stream_length));
  return KeepIfWritten(file, path, ok);
}

// The smallest zlib stream of a few deflate settings: differences are made once and fetched
// by every client, and any zlib stream inflates the same.
bool CompressSmallest(const std::vector<uint8_t>& input, std::vector<uint8_t>* best) {
  best->clear();
  if (input.size() > kMaxPackageExpansion) return false;  // no engine would load it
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
  std::vector<uint8_t> payload;
  if (!LoadFullPackage(package_path, &payload)) {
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
  size_t done = 0;
  const bool written = out.Write(payload.data(), payload.size(), &done) && done == payload.size();
  if (digest) *digest = DigestBuffer(payload.data(), done);
  if (!KeepIfWritten(out, destination, written)) {
    *failure = "write";
    return kPackageBroken;
  }
  return 0;
}

bool PayloadMatchesFile(const std::string& package_path, const std::string& path) {
  FileStream file, package;
  uint32_t stated = 0, stream_length = 0;
  if (!file.OpenRead(path) || !package.OpenRead(package_path) ||
      !ReadMagic(package, kFullPackageMagic) || !package.ReadU32(&stated) ||
      !package.ReadU32(&stream_length) || file.Size() > static_cast<int64_t>(stated))
    return false;
  std::unique_ptr<uint8_t[]> installed(new (std::nothrow) uint8_t[kStreamBlock]);
  if (!installed) return false;
  const auto same = [&](const uint8_t* block, size_t length) {
    size_t got = 0;
    return file.Read(installed.get(), length, &got) && got == length &&
           SameBytes(installed.get(), block, length);
  };
  return FailOnAllocation(false, [&] { return InflateInBlocks(package, stated, stream_length, same); }) &&
         file.Position() == file.Size();
}

}  // namespace vrq
