#include "service/program_location_win.h"

#include "base/path_join.h"
#include "service/nt_functions_win.h"
#include "service/pipe_request.h"

namespace vrq {
namespace {

constexpr DWORD kOpenReparsePoint = 0x00200000;  // FILE_FLAG_OPEN_REPARSE_POINT, 2000 and later
constexpr DWORD kNotAFile = 0;

// Absolute, with "." and ".." resolved, and in long names where the system can tell them (a
// short name of the same folder must not be refused for its spelling). Empty when it fails.
std::string AbsoluteLongPath(const std::string& path) {
  std::vector<char> full(32768);
  const DWORD length = GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length == 0 || length >= full.size()) return std::string();
  typedef DWORD(WINAPI * LongPathFunction)(LPCSTR, LPSTR, DWORD);
  // Windows 98 and 2000 have it; on NT 4 the full path stands as it is.
  LongPathFunction long_path = reinterpret_cast<LongPathFunction>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetLongPathNameA")));
  std::vector<char> longer(32768);
  if (long_path) {
    const DWORD long_length = long_path(full.data(), longer.data(), static_cast<DWORD>(longer.size()));
    if (long_length > 0 && long_length < longer.size()) return std::string(longer.data(), long_length);
  }
  return std::string(full.data(), length);
}

std::string ServiceFolder() {
  char module[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameA(nullptr, module, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::string();
  const std::string folder = FolderOfPath(std::string(module, length));
  return folder.empty() ? std::string() : AbsoluteLongPath(folder);
}

bool Refuse(DWORD* refusal, DWORD value) {
  *refusal = value;
  return false;
}

bool IsLeadByte(unsigned char c) { return IsDBCSLeadByte(c) != FALSE; }

// Where each part of `path` after `start` ends (the last: at the path's end); a double-byte
// character whose second half is 0x5C ends none.
std::vector<size_t> PartEnds(const std::string& path, size_t start) {
  std::vector<size_t> ends;
  for (size_t i = start; i < path.size(); ++i) {
    if (IsLeadByte(static_cast<unsigned char>(path[i]))) {
      ++i;
    } else if (path[i] == '\\') {
      ends.push_back(i);
    }
  }
  ends.push_back(path.size());
  return ends;
}

// Windows 2000 brought reparse points, and the flag that opens one rather than what it leads to;
// NT 4 would refuse the flag.
DWORD NoFollowFlag() {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  return GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT &&
                 version.dwMajorVersion >= 5
             ? kOpenReparsePoint
             : 0;
}

bool ReadInformation(HANDLE handle, BY_HANDLE_FILE_INFORMATION* information) {
  const NtFunctions& nt = Nt();
  return nt.GetFileInformationByHandle && nt.GetFileInformationByHandle(handle, information);
}

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& information) {
  FileIdentity identity;
  identity.volume = information.dwVolumeSerialNumber;
  identity.index_high = information.nFileIndexHigh;
  identity.index_low = information.nFileIndexLow;
  return identity;
}

// What `path` reaches now, opened for its attributes only: such a handle takes no part in the
// sharing of the file, so the service's own hold does not refuse it.
bool IdentityOfPath(const std::string& path, FileIdentity* identity) {
  ScopedHandle probe(CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION information;
  if (!probe || !ReadInformation(probe.get(), &information)) return false;
  *identity = IdentityOf(information);
  return true;
}

// Opens one part of the path and checks it before and after: the name itself is no link (its
// attributes, which are read without following it), what is held is no reparse point and is a
// folder or a file as wanted, and the name still reaches what is held. False with the refusal.
bool OpenPart(const std::string& path, bool folder, DWORD share, ScopedHandle* held,
              FileIdentity* identity, DWORD* refusal) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Refuse(refusal, kNotAFile);
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return Refuse(refusal, ERROR_ACCESS_DENIED);
  const DWORD flags = NoFollowFlag() | (folder ? FILE_FLAG_BACKUP_SEMANTICS : 0);
  held->reset(
      CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, flags, nullptr));
  BY_HANDLE_FILE_INFORMATION information;
  if (!*held || !ReadInformation(held->get(), &information)) return Refuse(refusal, kNotAFile);
  if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
    return Refuse(refusal, ERROR_ACCESS_DENIED);
  if (((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) != folder)
    return Refuse(refusal, kNotAFile);
  *identity = IdentityOf(information);
  // A link put in the name's place while it was opened; held now, the name can change no more.
  FileIdentity reached;
  const DWORD attributes_after = GetFileAttributesA(path.c_str());
  if (attributes_after == INVALID_FILE_ATTRIBUTES ||
      (attributes_after & FILE_ATTRIBUTE_REPARSE_POINT) || !IdentityOfPath(path, &reached) ||
      !(reached == *identity))
    return Refuse(refusal, ERROR_ACCESS_DENIED);
  return true;
}

}  // namespace

bool HeldProgram::Hold(const std::string& program, DWORD* refusal) {
  *refusal = ERROR_ACCESS_DENIED;
  const std::string folder = ServiceFolder();
  path_ = AbsoluteLongPath(program);
  if (path_.empty() || !IsPathBelowFolder(path_, folder, IsLeadByte)) return false;
  // From the service's folder down: the folders without delete sharing (writes inside them go
  // on), the file without write or delete sharing.
  const size_t first = folder.size() + (folder.back() == '\\' ? 0 : 1);
  const std::vector<size_t> ends = PartEnds(path_, first);
  FileIdentity ignored;
  for (size_t i = 0; i + 1 < ends.size(); ++i) {
    folders_.emplace_back();
    if (!OpenPart(path_.substr(0, ends[i]), true, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &folders_.back(), &ignored, refusal))
      return false;
  }
  return OpenPart(path_, false, FILE_SHARE_READ, &file_, &identity_, refusal);
}

bool HeldProgram::PathReachesHeldFile() const {
  FileIdentity reached;
  return file_ && IdentityOfPath(path_, &reached) && reached == identity_;
}

}  // namespace vrq
