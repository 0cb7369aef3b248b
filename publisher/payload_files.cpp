#include "publisher/payload_files.h"

#include <cstdint>
#include <cstdio>
#include <memory>

#include "base/byte_stream.h"
#include "base/rename_over.h"
#include "packages/full_package_writer.h"
#include "packages/vpu_package.h"

namespace vrq {
namespace {

constexpr size_t kBlock = 0x100000;

}  // namespace

std::string PackPayloadFile(const std::string& payload_path, const std::string& package_path) {
  FileStream in;
  std::unique_ptr<uint8_t[]> block(new uint8_t[kBlock]);
  size_t got = 0;
  // The first block is read before the length counts: a folder opens, then fails to read.
  if (!in.OpenRead(payload_path) || !in.Read(block.get(), kBlock, &got)) return "cannot read " + payload_path;
  if (in.Size() > static_cast<int64_t>(UINT32_MAX))
    return payload_path + " is too long for a package (4 GiB - 1 bytes at most)";
  FullPackageWriter writer;
  if (!writer.Create(package_path, static_cast<uint32_t>(in.Size()))) return "cannot write " + package_path;
  while (got > 0) {
    if (!writer.Write(block.get(), got)) return "cannot write " + package_path;  // the writer removes the package
    if (!in.Read(block.get(), kBlock, &got)) return "cannot read " + payload_path;
  }
  // Fails too when the file changed its length while it was read.
  if (!writer.Finish()) return "cannot write " + package_path;
  return "";
}

std::string UnpackPayloadFile(const std::string& package_path, const std::string& payload_path) {
  const std::string partial = payload_path + ".rxpub-partial";
  FileStream out;
  if (!out.Create(partial)) return "cannot write " + payload_path;
  bool written = true;
  const bool loaded = StreamFullPackage(package_path, [&](const uint8_t* data, size_t length) {
    size_t done = 0;
    written = out.Write(data, length, &done) && done == length;
    return written;
  });
  const bool closed = out.Close();
  if (loaded && written && closed && RenameOver(partial, payload_path)) return "";
  std::remove(partial.c_str());
  if (!written || !closed || loaded) return "cannot write " + payload_path;
  return package_path + " is not a sound full package";
}

}  // namespace vrq
