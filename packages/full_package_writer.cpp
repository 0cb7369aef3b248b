#include "packages/full_package_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>

#include "packages/vpu_package.h"

namespace vrq {
namespace {

constexpr size_t kBlock = 0x100000;
// zlib counts input in a uInt: larger pieces go in parts.
constexpr size_t kMaxPiece = 1u << 30;

}  // namespace

struct FullPackageWriter::Zlib {
  z_stream z{};
  bool started = false;
};

FullPackageWriter::FullPackageWriter() : z_(new Zlib) {}

FullPackageWriter::~FullPackageWriter() {
  if (open_) Abandon();
  if (z_->started) deflateEnd(&z_->z);
}

void FullPackageWriter::Abandon() {
  file_.Close();
  std::remove(path_.c_str());
  open_ = false;
  failed_ = true;
}

bool FullPackageWriter::Create(const std::string& path, uint32_t stated_length) {
  if (open_ || z_->started || !file_.Create(path)) return false;
  path_ = path;
  open_ = true;
  stated_ = stated_length;
  out_.reset(new uint8_t[kBlock]);
  // compress2's settings: deflateInit at the level, everything else zlib's default.
  z_->started = deflateInit(&z_->z, 9) == Z_OK;
  size_t done = 0;
  if (!z_->started || !file_.Write(kFullPackageMagic, kPackageMagicLength, &done) ||
      !file_.WriteU32(stated_length) || !file_.WriteU32(0)) {  // the stream length follows at Finish
    Abandon();
    return false;
  }
  return true;
}

// Runs deflate over the input set in the stream until it is all taken (and, finishing, until
// the stream ends), writing what comes out.
bool FullPackageWriter::Deflate(int flush) {
  z_stream& z = z_->z;
  for (;;) {
    z.next_out = out_.get();
    z.avail_out = static_cast<uInt>(kBlock);
    const int rc = deflate(&z, flush);
    const size_t produced = kBlock - z.avail_out;
    size_t done = 0;
    if ((rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) ||
        !file_.Write(out_.get(), produced, &done) || done != produced)
      return false;
    stream_length_ += produced;
    if (rc == Z_BUF_ERROR && produced == 0 && flush == Z_FINISH) return false;  // cannot happen: no endless loop
    if (flush == Z_FINISH ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0)) return true;
  }
}

bool FullPackageWriter::Write(const uint8_t* data, size_t length) {
  if (!open_ || failed_) return false;
  if (length > stated_ - taken_) {
    failed_ = true;
    return false;
  }
  while (length > 0) {
    const size_t piece = std::min(length, kMaxPiece);
    z_->z.next_in = const_cast<Bytef*>(data);
    z_->z.avail_in = static_cast<uInt>(piece);
    if (!Deflate(Z_NO_FLUSH)) {
      failed_ = true;
      return false;
    }
    taken_ += piece;
    data += piece;
    length -= piece;
  }
  return true;
}

bool FullPackageWriter::Finish() {
  if (!open_) return false;
  z_->z.next_in = nullptr;
  z_->z.avail_in = 0;
  const bool ok = !failed_ && taken_ == stated_ && Deflate(Z_FINISH) && stream_length_ <= UINT32_MAX &&
                  file_.Seek(kPackageMagicLength + 4, kSeekSet) &&
                  file_.WriteU32(static_cast<uint32_t>(stream_length_));
  if (!ok || !file_.Close()) {
    Abandon();
    return false;
  }
  open_ = false;
  return true;
}

}  // namespace vrq
