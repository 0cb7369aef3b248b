#include "config/stored_password.h"

#include <windows.h>
#include <wincrypt.h>

#include "network/text_helpers.h"

namespace vrq {
namespace {

constexpr char kProtectedMarker[] = "d?";
constexpr size_t kMaxPasswordBytes = 1024;

}  // namespace

std::string ProtectPassword(const std::string& password) {
  if (password.empty()) return std::string();
  DATA_BLOB in{static_cast<DWORD>(password.size()),
               reinterpret_cast<BYTE*>(const_cast<char*>(password.data()))};
  DATA_BLOB out{};
  if (!CryptProtectData(&in, L"vrq", nullptr, nullptr, nullptr,
                        CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN, &out))
    return std::string();
  std::string blob(reinterpret_cast<const char*>(out.pbData), out.cbData);
  LocalFree(out.pbData);
  return kProtectedMarker + Base64Encode(blob);
}

uint32_t ReadStoredPassword(const std::string& stored, std::string* password) {
  password->clear();
  if (stored.compare(0, 2, kProtectedMarker) != 0)
    return ReadBForm(stored, kMaxPasswordBytes, password);

  std::string blob;
  size_t length = 0;
  uint32_t rc = Base64Decode(stored.substr(2), 64 * 1024, &blob, &length);
  if (rc != 0) return rc;
  DATA_BLOB in{static_cast<DWORD>(blob.size()), reinterpret_cast<BYTE*>(&blob[0])};
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return GetLastError();
  password->assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
  SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return 0;
}

}  // namespace vrq
