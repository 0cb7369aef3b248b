// COM for the working thread, one interface pointer and one BSTR, each given back by its owner
// on every path. CoInitialize is balanced only when it succeeded (S_FALSE, "already initialised", counts:
// it too takes a reference).
#pragma once

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

namespace vrq {

class ScopedComInit {
 public:
  ScopedComInit() : result_(CoInitialize(nullptr)) {}
  ScopedComInit(const ScopedComInit&) = delete;
  ScopedComInit& operator=(const ScopedComInit&) = delete;
  ~ScopedComInit() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  HRESULT result() const { return result_; }

 private:
  HRESULT result_;
};

// Owns one reference of an interface.
template <class Interface>
class ComObject {
 public:
  ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;
  ~ComObject() { reset(); }

  // For the creating call's out parameter; whatever was held is released first.
  Interface** out() {
    reset();
    return &object_;
  }
  void** out_void() { return reinterpret_cast<void**>(out()); }
  Interface* get() const { return object_; }
  Interface* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  void reset() {
    if (object_) object_->Release();
    object_ = nullptr;
  }

 private:
  Interface* object_ = nullptr;
};

// Owns one BSTR (SysAllocString); null when it could not be made.
class ScopedBstr {
 public:
  explicit ScopedBstr(const wchar_t* text) : bstr_(SysAllocString(text)) {}
  ScopedBstr(const ScopedBstr&) = delete;
  ScopedBstr& operator=(const ScopedBstr&) = delete;
  ~ScopedBstr() { SysFreeString(bstr_); }  // null is allowed
  BSTR get() const { return bstr_; }
  explicit operator bool() const { return bstr_ != nullptr; }

 private:
  BSTR bstr_;
};

}  // namespace vrq
