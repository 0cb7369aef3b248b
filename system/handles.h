// Owners for Windows handles, loaded libraries and registry keys: each closes what it holds.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <type_traits>

namespace vrq {

class ScopedHandle {
 public:
  ScopedHandle() = default;
  explicit ScopedHandle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ScopedHandle(ScopedHandle&& other) noexcept : h_(other.release()) {}
  ScopedHandle& operator=(ScopedHandle&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ~ScopedHandle() { reset(); }

  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }
  void reset(HANDLE h = nullptr) {
    if (h_) CloseHandle(h_);
    h_ = h == INVALID_HANDLE_VALUE ? nullptr : h;
  }

 private:
  HANDLE h_ = nullptr;
};

// A handle of the service manager: the manager itself or one service.
struct ServiceHandleCloser {
  void operator()(SC_HANDLE handle) const { CloseServiceHandle(handle); }
};
using ScopedServiceHandle =
    std::unique_ptr<std::remove_pointer<SC_HANDLE>::type, ServiceHandleCloser>;

class ScopedLibrary {
 public:
  explicit ScopedLibrary(const char* name) : module_(LoadLibraryA(name)) {}
  ScopedLibrary(const ScopedLibrary&) = delete;
  ScopedLibrary& operator=(const ScopedLibrary&) = delete;
  ~ScopedLibrary() {
    if (module_) FreeLibrary(module_);
  }
  HMODULE get() const { return module_; }

 private:
  HMODULE module_;
};

class RegKey {
 public:
  RegKey() = default;
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  RegKey(RegKey&& other) noexcept : key_(other.key_) { other.key_ = nullptr; }
  RegKey& operator=(RegKey&& other) noexcept {
    if (this != &other) {
      Close();
      key_ = other.key_;
      other.key_ = nullptr;
    }
    return *this;
  }
  ~RegKey() { Close(); }

  // Returns 0 or the Windows error code.
  LONG Open(HKEY root, const std::string& path, REGSAM access = KEY_READ);
  // Opens the key, creating it (and missing parents) when it is not there.
  LONG Create(HKEY root, const std::string& path, REGSAM access);
  void Close();
  bool is_open() const { return key_ != nullptr; }
  HKEY get() const { return key_; }

  LONG ReadDword(const char* name, DWORD* value) const;
  LONG ReadString(const char* name, std::string* value) const;

 private:
  HKEY key_ = nullptr;
};

// A function that this Windows may lack, looked up in a loaded library: null when the library or
// the function is missing. Windows 95 and NT 4 lack many, so the product never imports them.
template <typename Function>
void LookUpCall(HMODULE module, const char* name, Function* function) {
  *function =
      module ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)))
             : nullptr;
}

}  // namespace vrq
