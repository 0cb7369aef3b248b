/*
 * Protects and reads passwords with the Windows data-protection functions, loading crypt32.dll on
 * each call and looking up CryptProtectData or CryptUnprotectData by name. ProtectPassword
 * protects the bytes for the local machine and returns "d?" plus the Base64 of the blob.
 * ReadStoredPassword recognises that prefix, decodes the Base64 and unprotects the blob; it hands
 * any other text to ReadBForm.
 */
#include "config/stored_password.h"

#include <windows.h>
#include <wincrypt.h>

#include "network/text_helpers.h"
#include "system/handles.h"

namespace vrq {
namespace {

constexpr char kProtectedMarker[] = "d?";
constexpr size_t kMaxPasswordBytes = 1024;

// crypt32.dll does not exist on Windows 95 and NT 4: it is loaded when it is needed.
template <class Function>
Function Crypt32Function(const ScopedLibrary& crypt32, const char* name) {
  // A library that failed to load yields no function, so callers handle it the same way as a
  // failed call.
  if (!crypt32.get()) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(crypt32.get(), name)));
}

}  // namespace

std::string ProtectPassword(const std::string& password) {
  if (password.empty()) return std::string();
  DATA_BLOB in{static_cast<DWORD>(password.size()),
               reinterpret_cast<BYTE*>(const_cast<char*>(password.data()))};
  DATA_BLOB out{};
  ScopedLibrary crypt32("crypt32.dll");
  auto protect = Crypt32Function<decltype(&CryptProtectData)>(crypt32, "CryptProtectData");
  if (!protect || !protect(&in, L"vrq", nullptr, nullptr, nullptr,
                           CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN, &out))
    return std::string();
  std::string blob(reinterpret_cast<const char*>(out.pbData), out.cbData);
  // The blob is copied into the string before the system-allocated buffer is released with
  // LocalFree.
  LocalFree(out.pbData);
  return kProtectedMarker + Base64Encode(blob);
}

uint32_t ReadStoredPassword(const std::string& stored, std::string* password) {
  password->clear();
  if (stored.compare(0, 2, kProtectedMarker) != 0)
    return ReadBForm(stored, kMaxPasswordBytes, password);

  std::string blob;
  size_t length = 0;
  // The decoded text is capped at 64 * 1024 bytes; a decoding error code is returned as it is, and
  // the password stays empty.
  uint32_t rc = Base64Decode(stored.substr(2), 64 * 1024, &blob, &length);
  if (rc != 0) return rc;
  DATA_BLOB in{static_cast<DWORD>(blob.size()), reinterpret_cast<BYTE*>(&blob[0])};
  DATA_BLOB out{};
  ScopedLibrary crypt32("crypt32.dll");
  auto unprotect = Crypt32Function<decltype(&CryptUnprotectData)>(crypt32, "CryptUnprotectData");
  if (!unprotect ||
      !unprotect(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return GetLastError();
  password->assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
  // The plaintext in the system buffer is wiped before the buffer is freed, leaving only the copy
  // in `password`.
  SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return 0;
}

}  // namespace vrq
