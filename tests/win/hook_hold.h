// While it stands, a test build's engine holds where the named hook asks (tests/hooks/
// named_hold_win.h): the pause's name and the file it applies to, in HKLM\Software\VrqTestHooks.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace vrq {
namespace test {

class HookHold {
 public:
  HookHold(const char* pause_value, const char* file_value, const std::string& name,
           const std::string& file)
      : pause_value_(pause_value), file_value_(file_value) {
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\VrqTestHooks", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key_, nullptr),
              ERROR_SUCCESS);
    Set(pause_value_, name);
    Set(file_value_, file);
  }
  ~HookHold() {
    RegDeleteValueA(key_, pause_value_);
    RegDeleteValueA(key_, file_value_);
    RegCloseKey(key_);
  }
  HookHold(const HookHold&) = delete;
  HookHold& operator=(const HookHold&) = delete;

 private:
  void Set(const char* value, const std::string& text) {
    EXPECT_EQ(RegSetValueExA(key_, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>(text.size() + 1)),
              ERROR_SUCCESS);
  }
  const char* pause_value_;
  const char* file_value_;
  HKEY key_ = nullptr;
};

}  // namespace test
}  // namespace vrq
