#include "product/private_folder_win.h"

#include <windows.h>

#include <cryptopp/sha.h>

#include <cstdio>
#include <vector>

#include "network/storage_folder.h"

namespace vrq {
namespace {

constexpr int kNameAttempts = 16;

// Windows 95 has no random source for programs: what differs between machines, processes and
// moments is hashed, and the folder is still made exclusively, so a guessed name gains nothing.
std::string UnguessableSuffix(int attempt) {
  struct {
    LARGE_INTEGER counter;
    DWORD tick, process, thread;
    int attempt;
    const void* stack;
  } seed = {};
  QueryPerformanceCounter(&seed.counter);
  seed.tick = GetTickCount();
  seed.process = GetCurrentProcessId();
  seed.thread = GetCurrentThreadId();
  seed.attempt = attempt;
  seed.stack = &seed;
  unsigned char digest[CryptoPP::SHA256::DIGESTSIZE];
  CryptoPP::SHA256().CalculateDigest(digest, reinterpret_cast<const unsigned char*>(&seed), sizeof seed);
  char hex[17];
  for (int i = 0; i < 8; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return hex;
}

bool IsLink(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

}  // namespace

unsigned long CreatePrivateFolder(std::string* folder) {
  char temp[MAX_PATH] = "";
  const DWORD n = GetTempPathA(sizeof temp, temp);
  if (n == 0 || n >= sizeof temp) return n ? ERROR_FILENAME_EXCED_RANGE : GetLastError();
  std::string base(temp);
  if (base.back() != '\\') base += '\\';
  // An elevated installer's folder is closed to the users who may write into the Temp folder.
  std::vector<uint8_t> descriptor = StorageFolderDescriptor();
  SECURITY_ATTRIBUTES security = {sizeof security, descriptor.data(), FALSE};
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string candidate = base + "vrqInst-" + UnguessableSuffix(attempt);
    if (CreateDirectoryA(candidate.c_str(), descriptor.empty() ? nullptr : &security)) {
      *folder = candidate;
      return 0;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return error;
  }
  return ERROR_FILE_EXISTS;
}

bool RemovePrivateFolder(const std::string& folder) {
  bool whole = true;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = found.cFileName;
      if (name == "." || name == "..") continue;
      const std::string path = folder + "\\" + name;
      if (IsLink(found.dwFileAttributes)) {
        // A link is removed as an entry of this folder; what it leads to is left alone.
        whole = (RemoveDirectoryA(path.c_str()) || DeleteFileA(path.c_str())) && whole;
        continue;
      }
      if (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesA(path.c_str(), found.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        whole = RemovePrivateFolder(path) && whole;
      } else {
        whole = DeleteFileA(path.c_str()) && whole;
      }
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  return RemoveDirectoryA(folder.c_str()) && whole;
}

}  // namespace vrq
