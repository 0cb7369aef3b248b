/*
 * Resolves the kernel32, ntdll and advapi32 calls that older Windows lacks once per process, and
 * builds handle-based steps on them: listing a folder, marking for deletion and reading security.
 * TheCalls holds the function pointers and version flags in a function-local static, and every
 * public function goes through it. When a needed call is absent they report
 * ERROR_CALL_NOT_IMPLEMENTED or false. Setting information prefers SetFileInformationByHandle and
 * falls back to NtSetInformationFile, whose NTSTATUS results ErrorOfStatus maps to Windows errors.
 */
#include "system/nt_file_calls_win.h"

#include <vector>

namespace vrq {
namespace {

// ntdll's own numbers: FileBasicInformation, FileDispositionInformation; and the kernel32 ones
// of SetFileInformationByHandle (Vista and later).
constexpr int kNtFileBasicInformation = 4;
constexpr int kNtFileDispositionInformation = 13;
constexpr int kFileBasicInfo = 0;
constexpr int kFileDispositionInfo = 4;
constexpr int kNtFileDirectoryInformation = 1;
constexpr LONG kStatusCannotDelete = static_cast<LONG>(0xC0000121);
constexpr LONG kStatusNoMoreFiles = static_cast<LONG>(0x80000006);

// The entries NtQueryDirectoryFile writes for the directory class: next_entry_offset leads to the
// next entry and is 0 on the last. The name is unterminated, and name_bytes gives its length in
// bytes.
struct DirectoryInformation {
  ULONG next_entry_offset;
  ULONG file_index;
  LARGE_INTEGER creation, last_access, last_write, change, end_of_file, allocation;
  ULONG attributes;
  ULONG name_bytes;
  WCHAR name[1];
};

struct IoStatus {
  union {
    LONG status;
    void* pointer;
  };
  ULONG_PTR information;
};

// An attributes value of 0 also means unchanged, which is why MarkForDeletion always sets a
// nonzero value.
struct BasicInformation {
  LARGE_INTEGER creation, last_access, last_write, change;  // 0: unchanged
  DWORD attributes;
};

struct Calls {
  BOOL(WINAPI* get_information)(HANDLE, LPBY_HANDLE_FILE_INFORMATION) = nullptr;
  BOOL(WINAPI* set_information)(HANDLE, int, void*, DWORD) = nullptr;
  LONG(WINAPI* nt_set_information)(HANDLE, IoStatus*, void*, ULONG, int) = nullptr;
  ULONG(WINAPI* status_to_error)(LONG) = nullptr;
  LONG(WINAPI* query_directory)
  (HANDLE, HANDLE, void*, void*, IoStatus*, void*, ULONG, int, BOOLEAN, void*, BOOLEAN) = nullptr;
  BOOL(WINAPI* get_security)
  (HANDLE, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR, DWORD, LPDWORD) = nullptr;
  // nt means the NT platform; windows_2000 means NT with a major version of 5 or more.
  bool nt = false;
  bool windows_2000 = false;
};

// A missing library or export leaves the pointer null, and every caller tests it before use.
template <typename Fn>
void LookUp(Fn* fn, const char* library, const char* name) {
  HMODULE module = GetModuleHandleA(library);
  if (!module) module = LoadLibraryA(library);  // advapi32 stays loaded for the process
  *fn = module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)))
               : nullptr;
}

const Calls& TheCalls() {
  // Built on the first call only; later calls share the same pointers.
  static const Calls calls = [] {
    Calls c;
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof version;
    if (GetVersionExA(&version)) {
      c.nt = version.dwPlatformId == VER_PLATFORM_WIN32_NT;
      c.windows_2000 = c.nt && version.dwMajorVersion >= 5;
    }
    LookUp(&c.get_information, "kernel32.dll", "GetFileInformationByHandle");
    LookUp(&c.set_information, "kernel32.dll", "SetFileInformationByHandle");
    // The ntdll and security calls are looked up only on the NT family, so Windows 95/98/Me leave
    // them null.
    if (c.nt) {
      LookUp(&c.nt_set_information, "ntdll.dll", "NtSetInformationFile");
      LookUp(&c.status_to_error, "ntdll.dll", "RtlNtStatusToDosError");
      LookUp(&c.query_directory, "ntdll.dll", "NtQueryDirectoryFile");
      LookUp(&c.get_security, "advapi32.dll", "GetKernelObjectSecurity");
    }
    return c;
  }();
  return calls;
}

uint32_t LastError() {
  const DWORD error = GetLastError();
  // A failure with no recorded error becomes access denied, so it never reads as 0, which means
  // success.
  return error ? error : ERROR_ACCESS_DENIED;
}

uint32_t ErrorOfStatus(LONG status) {
  if (status >= 0) return 0;
  // Mapped directly, so MarkForDeletion sees access denied and tries clearing read-only even
  // without RtlNtStatusToDosError.
  if (status == kStatusCannotDelete) return ERROR_ACCESS_DENIED;
  const ULONG error = TheCalls().status_to_error ? TheCalls().status_to_error(status) : 0;
  return error ? error : ERROR_ACCESS_DENIED;
}

// One information class set through whichever call this Windows has.
uint32_t SetInformation(HANDLE handle, int kernel32_class, int nt_class, void* data, DWORD size) {
  const Calls& c = TheCalls();
  // The two calls number their classes differently, which is why the caller passes both numbers.
  if (c.set_information)
    return c.set_information(handle, kernel32_class, data, size) ? 0 : LastError();
  if (!c.nt_set_information) return ERROR_CALL_NOT_IMPLEMENTED;
  IoStatus io = {};
  return ErrorOfStatus(c.nt_set_information(handle, &io, data, size, nt_class));
}

uint32_t SetDeletion(HANDLE handle) {
  BOOLEAN delete_file = TRUE;
  return SetInformation(handle, kFileDispositionInfo, kNtFileDispositionInformation, &delete_file,
                        sizeof delete_file);
}

}  // namespace

bool HandlesCanStayOffLinks() {
  const Calls& c = TheCalls();
  // Requires all of these: Windows 2000 or later, reading information by handle, reading security,
  // listing by handle, and one way to set information.
  return c.windows_2000 && c.get_information && c.get_security && c.query_directory &&
         (c.set_information || c.nt_set_information);
}

bool SystemKeepsSecurity() { return TheCalls().nt; }

bool ReadOpenedFileInformation(HANDLE handle, BY_HANDLE_FILE_INFORMATION* info) {
  return TheCalls().get_information && TheCalls().get_information(handle, info);
}

uint32_t ListOpenedFolder(HANDLE folder, std::vector<FolderEntry>* entries) {
  entries->clear();
  const Calls& c = TheCalls();
  if (!c.query_directory) return ERROR_CALL_NOT_IMPLEMENTED;
  // Each call fills the buffer with as many entries as fit, and the outer loop asks again until no
  // more files remain.
  std::vector<uint8_t> buffer(64 * 1024);
  // restart is TRUE only on the first call, so the listing begins at the first entry and later
  // calls continue from there.
  for (BOOLEAN restart = TRUE;; restart = FALSE) {
    IoStatus io = {};
    const LONG status = c.query_directory(folder, nullptr, nullptr, nullptr, &io, buffer.data(),
                                          static_cast<ULONG>(buffer.size()),
                                          kNtFileDirectoryInformation, FALSE, nullptr, restart);
    if (status == kStatusNoMoreFiles) return 0;
    if (status < 0) return ErrorOfStatus(status);
    for (size_t at = 0;;) {
      const auto* info = reinterpret_cast<const DirectoryInformation*>(buffer.data() + at);
      const int wide = static_cast<int>(info->name_bytes / sizeof(WCHAR));
      char name[MAX_PATH * 2];
      // n is 0 when the conversion fails or the name exceeds the buffer; such entries are skipped.
      const int n =
          WideCharToMultiByte(CP_ACP, 0, info->name, wide, name, sizeof name, nullptr, nullptr);
      const std::string text(name, n > 0 ? n : 0);
      if (n > 0 && text != "." && text != "..")
        entries->push_back(FolderEntry{text, info->attributes});
      if (info->next_entry_offset == 0) break;
      at += info->next_entry_offset;
    }
  }
}

uint32_t MarkForDeletion(HANDLE handle) {
  const uint32_t error = SetDeletion(handle);
  // Only access denied is retried; success and any other error are returned unchanged.
  if (error != ERROR_ACCESS_DENIED) return error;
  // Windows deletes no read-only file; the attribute goes through the same handle, so it is
  // the opened file's, never that of a file a link points at.
  BY_HANDLE_FILE_INFORMATION info;
  if (!ReadOpenedFileInformation(handle, &info) ||
      !(info.dwFileAttributes & FILE_ATTRIBUTE_READONLY))
    return error;
  BasicInformation basic = {};
  // For example, READONLY|ARCHIVE becomes ARCHIVE|NORMAL, which is nonzero and so is applied.
  basic.attributes = (info.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY) | FILE_ATTRIBUTE_NORMAL;
  // Folders drop NORMAL again but keep DIRECTORY, so the value stays nonzero.
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) basic.attributes &= ~FILE_ATTRIBUTE_NORMAL;
  // When clearing the attribute fails, the first access-denied error is returned.
  if (SetInformation(handle, kFileBasicInfo, kNtFileBasicInformation, &basic, sizeof basic) != 0)
    return error;
  return SetDeletion(handle);
}

uint32_t ReadSecurity(HANDLE handle, SecurityView* view) {
  const Calls& c = TheCalls();
  if (!c.get_security) return ERROR_CALL_NOT_IMPLEMENTED;
  const SECURITY_INFORMATION wanted = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  DWORD needed = 0;
  std::vector<uint8_t> buffer(512);
  // A 512-byte first try; on ERROR_INSUFFICIENT_BUFFER the call is repeated once with the size it
  // reported.
  if (!c.get_security(handle, wanted, buffer.data(), static_cast<DWORD>(buffer.size()), &needed)) {
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0) return LastError();
    buffer.resize(needed);
    if (!c.get_security(handle, wanted, buffer.data(), needed, &needed)) return LastError();
  }
  return ParseSecurityDescriptor(buffer.data(), buffer.size(), view) ? 0
                                                                     : ERROR_INVALID_SECURITY_DESCR;
}

}  // namespace vrq
