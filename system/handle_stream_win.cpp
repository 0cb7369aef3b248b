#include "system/handle_stream_win.h"

#include <cstdlib>

namespace vrq {
namespace {

// The most one call of ReadFile or WriteFile is asked to move.
constexpr DWORD kMaxIoBytes = 1 << 20;

DWORD Piece(size_t left) { return left < kMaxIoBytes ? static_cast<DWORD>(left) : kMaxIoBytes; }

// The system's code of a failed call; `otherwise` when it left none.
uint32_t FailureCode(uint32_t otherwise) {
  const DWORD error = GetLastError();
  return error ? error : otherwise;
}

}  // namespace

HandleStream::HandleStream(HANDLE file) : file_(file), size_(-1) {
  DWORD high = 0;
  SetLastError(NO_ERROR);
  const DWORD low = GetFileSize(file_, &high);
  if (low != INVALID_FILE_SIZE || GetLastError() == NO_ERROR)
    size_ = static_cast<int64_t>(static_cast<uint64_t>(high) << 32 | low);
  Seek(0, kSeekSet);
}

void HandleStream::Attach(HANDLE file, int64_t size) {
  file_ = file;
  writable_ = true;
  size_ = size;
  position_ = 0;
}

bool HandleStream::Read(void* buffer, size_t count, size_t* done) {
  *done = 0;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  while (*done < count) {
    DWORD read = 0;
    if (!ReadFile(file_, out + *done, Piece(count - *done), &read, nullptr)) {
      error_ = FailureCode(ERROR_READ_FAULT);
      return false;
    }
    if (read == 0) break;
    *done += read;
    position_ += read;
  }
  return true;
}

bool HandleStream::Write(const void* buffer, size_t count, size_t* done) {
  *done = 0;
  if (!writable_) {
    error_ = ERROR_ACCESS_DENIED;
    return false;
  }
  const uint8_t* in = static_cast<const uint8_t*>(buffer);
  while (*done < count) {
    DWORD written = 0;
    SetLastError(NO_ERROR);
    if (!WriteFile(file_, in + *done, Piece(count - *done), &written, nullptr)) {
      error_ = FailureCode(ERROR_WRITE_FAULT);
      return false;
    }
    // Nothing taken and no failure named: the disk has no room left.
    if (written == 0) {
      error_ = ERROR_DISK_FULL;
      return false;
    }
    *done += written;
    position_ += written;
    if (position_ > size_) size_ = position_;
  }
  return true;
}

uint8_t* HandleStream::ReadAlloc(size_t count) {
  uint8_t* buffer = static_cast<uint8_t*>(std::calloc(count ? count : 1, 1));
  if (!buffer) return nullptr;
  size_t done = 0;
  Read(buffer, count, &done);
  return buffer;
}

void HandleStream::FreeAlloc(uint8_t* buffer) { std::free(buffer); }

bool HandleStream::Seek(int64_t offset, int origin) {
  int64_t target = offset;
  if (origin == kSeekCurrent) target += position_;
  if (origin == kSeekEnd) target += size_;
  if (target < 0 || size_ < 0) return false;
  LONG high = static_cast<LONG>(target >> 32);
  SetLastError(NO_ERROR);
  const DWORD low =
      SetFilePointer(file_, static_cast<LONG>(target & 0xFFFFFFFF), &high, FILE_BEGIN);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return false;
  position_ = target;
  return true;
}

}  // namespace vrq
