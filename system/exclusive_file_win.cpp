#include "system/exclusive_file_win.h"

#include <vector>

#include "system/file_moves.h"
#include "system/working_files.h"

namespace vrq {
namespace {

uint32_t LastError() {
  const DWORD error = GetLastError();
  return error ? error : ERROR_ACCESS_DENIED;
}

}  // namespace

ExclusiveFile::~ExclusiveFile() { Remove(); }

uint32_t ExclusiveFile::Create(const std::string& folder, const std::string& name) {
  Remove();
  const uint32_t error = CreateUnderFreeName(
      folder, name,
      [this](const std::string& candidate) -> uint32_t {
        handle_.reset(CreateFileA(candidate.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                  nullptr));
        return handle_ ? 0 : LastError();
      },
      &path_);
  if (error == 0) Attach(handle_.get(), 0);
  return error;
}

bool ExclusiveFile::Truncate() {
  if (!handle_ || !Seek(0, kSeekSet) || !SetEndOfFile(handle_.get())) return false;
  Attach(handle_.get(), 0);
  return true;
}

bool ExclusiveFile::Flush() { return handle_ && FlushFileBuffers(handle_.get()); }

uint32_t ExclusiveFile::CopyTo(const std::string& destination) {
  if (!handle_) return ERROR_INVALID_HANDLE;
  TemporaryFile recorded;
  if (const uint32_t error = TemporaryNameBeside(destination, &recorded)) return error;
  const std::string& temp = recorded.path();
  ScopedHandle copy(CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!copy) return LastError();
  // Read from the start through the handle; the stream's position is put back after.
  const int64_t position = Position();
  uint32_t error = Seek(0, kSeekSet) ? 0 : LastError();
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
  Seek(position, kSeekSet);
  if (error == 0 && !FlushFileBuffers(copy.get())) error = LastError();
  copy.reset();
  if (error == 0) error = ReplaceByRename(temp, destination);
  if (error != 0) DeleteFileA(temp.c_str());
  return error;
}

void ExclusiveFile::Remove() {
  if (!handle_) return;
  Attach(nullptr, 0);
  handle_.reset();
  DeleteFileA(path_.c_str());
}

}  // namespace vrq
