#include "system/exclusive_file_win.h"

#include <cstring>
#include <new>
#include <vector>

#include "base/path_join.h"
#include "system/file_moves.h"

namespace vrq {
namespace {

// Names tried after the usual one.
constexpr int kOtherNames = 99;
constexpr DWORD kMaxIo = 1 << 20;

uint32_t LastError() {
  const DWORD error = GetLastError();
  return error ? error : ERROR_ACCESS_DENIED;
}

bool MoveTo(HANDLE handle, int64_t position) {
  LONG high = static_cast<LONG>(position >> 32);
  const DWORD low =
      SetFilePointer(handle, static_cast<LONG>(position & 0xFFFFFFFF), &high, FILE_BEGIN);
  return !(low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
}

}  // namespace

ExclusiveFile::~ExclusiveFile() { Remove(); }

uint32_t ExclusiveFile::Create(const std::string& folder, const std::string& name) {
  Remove();
  uint32_t first_error = 0;
  for (int n = 0; n <= kOtherNames; ++n) {
    const std::string candidate =
        JoinFilePath(folder, n == 0 ? name : name + "." + std::to_string(n));
    handle_.reset(CreateFileA(candidate.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (handle_) {
      path_ = candidate;
      position_ = size_ = 0;
      return 0;
    }
    const uint32_t error = LastError();
    if (n == 0) first_error = error;
    // Only a taken name is worth another try; anything else fails the same way again.
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED)
      return first_error;
  }
  return first_error;
}

bool ExclusiveFile::Truncate() {
  if (!handle_ || !MoveTo(handle_.get(), 0) || !SetEndOfFile(handle_.get())) return false;
  position_ = size_ = 0;
  return true;
}

bool ExclusiveFile::Flush() { return handle_ && FlushFileBuffers(handle_.get()); }

uint32_t ExclusiveFile::CopyTo(const std::string& destination) {
  if (!handle_) return ERROR_INVALID_HANDLE;
  std::string temp;
  if (const uint32_t error = TemporaryNameBeside(destination, &temp)) return error;
  ScopedHandle copy(CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!copy) return LastError();
  uint32_t error = MoveTo(handle_.get(), 0) ? 0 : LastError();
  std::vector<char> buffer(64 * 1024);
  while (error == 0) {
    DWORD got = 0, written = 0;
    if (!ReadFile(handle_.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      error = LastError();
    } else if (got == 0) {
      break;
    } else if (!WriteFile(copy.get(), buffer.data(), got, &written, nullptr) || written != got) {
      error = written != got && GetLastError() == 0 ? ERROR_WRITE_FAULT : LastError();
    }
  }
  MoveTo(handle_.get(), position_);
  if (error == 0 && !FlushFileBuffers(copy.get())) error = LastError();
  copy.reset();
  if (error == 0) error = ReplaceByRename(temp, destination);
  if (error != 0) DeleteFileA(temp.c_str());
  return error;
}

void ExclusiveFile::Remove() {
  if (!handle_) return;
  handle_.reset();
  DeleteFileA(path_.c_str());
}

bool ExclusiveFile::Read(void* buffer, size_t count, size_t* done) {
  *done = 0;
  while (*done < count) {
    const DWORD piece = static_cast<DWORD>(count - *done < kMaxIo ? count - *done : kMaxIo);
    DWORD got = 0;
    if (!ReadFile(handle_.get(), static_cast<char*>(buffer) + *done, piece, &got, nullptr))
      return false;
    if (got == 0) break;
    *done += got;
  }
  position_ += static_cast<int64_t>(*done);
  return true;
}

bool ExclusiveFile::Write(const void* buffer, size_t count, size_t* done) {
  *done = 0;
  while (*done < count) {
    const DWORD piece = static_cast<DWORD>(count - *done < kMaxIo ? count - *done : kMaxIo);
    DWORD written = 0;
    if (!WriteFile(handle_.get(), static_cast<const char*>(buffer) + *done, piece, &written,
                   nullptr) ||
        written == 0)
      return false;
    *done += written;
  }
  position_ += static_cast<int64_t>(*done);
  if (position_ > size_) size_ = position_;
  return true;
}

uint8_t* ExclusiveFile::ReadAlloc(size_t count) {
  uint8_t* buffer = new (std::nothrow) uint8_t[count ? count : 1];
  if (!buffer) return nullptr;
  std::memset(buffer, 0, count);
  size_t done = 0;
  Read(buffer, count, &done);
  return buffer;
}

void ExclusiveFile::FreeAlloc(uint8_t* buffer) { delete[] buffer; }

bool ExclusiveFile::Seek(int64_t offset, int origin) {
  const int64_t base = origin == kSeekCurrent ? position_ : origin == kSeekEnd ? size_ : 0;
  const int64_t target = base + offset;
  if (target < 0 || !MoveTo(handle_.get(), target)) return false;
  position_ = target;
  return true;
}

}  // namespace vrq
