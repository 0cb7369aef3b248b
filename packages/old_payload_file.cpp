#include "packages/old_payload_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#define VRQ_OPEN ::_open
#define VRQ_CLOSE ::_close
#define VRQ_EXCLUSIVE (_O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY)
#define VRQ_OWNER_RW (_S_IREAD | _S_IWRITE)
#else
#include <unistd.h>
#define VRQ_OPEN ::open
#define VRQ_CLOSE ::close
#define VRQ_EXCLUSIVE (O_CREAT | O_EXCL | O_RDWR)
#define VRQ_OWNER_RW (S_IRUSR | S_IWUSR)
#endif

#include "base/string_printf.h"
#include "packages/vpu_package.h"

namespace vrq {
namespace {

constexpr size_t kCache = 0x100000;
constexpr int kNameAttempts = 64;

}  // namespace

OldPayloadFile::~OldPayloadFile() { Remove(); }

void OldPayloadFile::Remove() {
  file_.Close();
  if (!path_.empty()) std::remove(path_.c_str());
  path_.clear();
}

bool OldPayloadFile::CreateOwnFile(const std::string& beside) {
  // The first of "<beside>.1.old", "<beside>.2.old", ... that no file has, taken by creating
  // it exclusively: two rebuilds beside each other, or a file an earlier run cut short left
  // behind, never share one, and a file that is not this rebuild's is never touched.
  for (int number = 1; number <= kNameAttempts; ++number) {
    const std::string name = StringPrintf("%s.%d.old", beside.c_str(), number);
    const int fd = VRQ_OPEN(name.c_str(), VRQ_EXCLUSIVE, VRQ_OWNER_RW);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    VRQ_CLOSE(fd);
    path_ = name;
    if (file_.Create(name)) return true;
    Remove();
    return false;
  }
  return false;
}

bool OldPayloadFile::Fill(const std::string& package_path, const std::string& beside) {
  Remove();
  length_ = 0;
  if (!CreateOwnFile(beside)) return false;
  const bool written = StreamFullPackage(package_path, [this](const uint8_t* data, size_t length) {
    size_t done = 0;
    return file_.Write(data, length, &done) && done == length;
  });
  if (!written) {
    Remove();
    return false;
  }
  length_ = static_cast<uint64_t>(file_.Size());
  cache_.reset(new uint8_t[kCache]);
  cache_start_ = cache_length_ = 0;
  return true;
}

bool OldPayloadFile::ReadAt(uint64_t position, uint8_t* buffer, size_t count) {
  if (count == 0) return true;
  if (count > kCache || position > length_ || length_ - position < count) return false;
  if (position < cache_start_ || position + count > cache_start_ + cache_length_) {
    // Copies mostly go forward: the cache starts where this one does.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kCache, length_ - position));
    size_t got = 0;
    cache_length_ = 0;
    if (!file_.Seek(static_cast<int64_t>(position), kSeekSet) || !file_.Read(cache_.get(), want, &got) ||
        got != want)
      return false;
    cache_start_ = position;
    cache_length_ = got;
  }
  std::memcpy(buffer, cache_.get() + (position - cache_start_), count);
  return true;
}

}  // namespace vrq
