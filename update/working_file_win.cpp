#include "update/working_file.h"

#include <windows.h>

#include "base/path_join.h"

#include <vector>

#include "system/temporary_names.h"
#include "system/whole_file.h"

namespace vrq {
namespace {

uint32_t LastError() {
  const DWORD error = GetLastError();
  return error ? error : ERROR_WRITE_FAULT;
}

}  // namespace

WorkingFile::~WorkingFile() {
  file_.reset();
  if (!path_.empty()) DeleteFileA(path_.c_str());
}

// Short names ("~vr" and five hex digits), which Windows 95's restart-time moves take as they
// are. A name someone else holds is passed over, never opened. The name is recorded before the
// file is made (system/temporary_files.h): outside the program folder nothing else would ever
// remove one that a killed run left.
uint32_t WorkingFile::CreateBeside(const std::string& destination) {
  constexpr DWORD kNames = 0x100000;
  static DWORD created = 0;  // names of one run differ even within a tick
  const DWORD first = GetTickCount() + 104729 * created++;
  const uint32_t error = record_.Create(
      FolderOfPath(destination),
      [first](unsigned attempt) { return WorkingFileName((first + attempt * 7919) % kNames); },
      1000, [this](const std::string& path) -> uint32_t {
        file_.reset(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        return file_ ? 0 : LastError();
      });
  if (error == 0) path_ = record_.path();
  return error;
}

uint32_t WorkingFile::Write(const uint8_t* data, size_t size) {
  if (!file_) return ERROR_INVALID_HANDLE;
  return WriteAll(file_.get(), data, size);
}

uint32_t WorkingFile::Digest(Md5Digest* digest) {
  if (!file_) return ERROR_INVALID_HANDLE;
  if (SetFilePointer(file_.get(), 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
    return LastError();
  Md5 md5;
  std::vector<uint8_t> buffer(64 * 1024);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file_.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr))
      return LastError();
    if (got == 0) break;
    md5.Update(buffer.data(), got);
  }
  *digest = md5.Final();
  return 0;
}

uint32_t WorkingFile::SetTimes(int64_t seconds) {
  if (!file_) return ERROR_INVALID_HANDLE;
  constexpr int64_t kTicksPerSecond = 10000000;
  constexpr int64_t kTicksAt1970 = 116444736000000000LL;  // FILETIME counts from 1601
  const uint64_t ticks = static_cast<uint64_t>(seconds * kTicksPerSecond + kTicksAt1970);
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(ticks);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return SetFileTime(file_.get(), nullptr, &time, &time) ? 0 : LastError();
}

uint32_t WorkingFile::Close() {
  if (!file_) return 0;
  return CloseHandle(file_.release()) ? 0 : LastError();
}

}  // namespace vrq
