// The Bat! as the mail client tests set it up: its registry key pointing at a folder of the
// test's own, the product's folder with the checker library, and setup.ini.
#pragma once

#include <windows.h>

#include <string>

#include "config/ini_file.h"
#include "config/setup_log.h"
#include "engine/run_state.h"
#include "tests/native/temp_folder.h"

namespace vrq {
namespace test {

constexpr char kTheBatKey[] = "Software\\RIT\\The Bat!";

// Points The Bat!'s "Working Directory" at a folder; the key is removed afterwards.
class TheBatAt {
 public:
  explicit TheBatAt(const std::string& folder) {
    HKEY key = nullptr;
    set_ = RegCreateKeyExA(HKEY_CURRENT_USER, kTheBatKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                           &key, nullptr) == ERROR_SUCCESS &&
           RegSetValueExA(key, "Working Directory", 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(folder.c_str()),
                          static_cast<DWORD>(folder.size() + 1)) == ERROR_SUCCESS;
    if (key) RegCloseKey(key);
  }
  ~TheBatAt() { Remove(); }
  TheBatAt(const TheBatAt&) = delete;
  TheBatAt& operator=(const TheBatAt&) = delete;
  static void Remove() { RegDeleteKeyA(HKEY_CURRENT_USER, kTheBatKey); }
  bool set() const { return set_; }

 private:
  bool set_ = false;
};

// The Bat!'s folder, the product's folder with the library, and setup.ini.
struct TheBatFixture {
  TempFolder bat;
  TempFolder product;
  TempFolder setup;
  IniFile setup_ini{setup.File("setup.ini")};
  SetupLog log;
  SGW32P state{log};
  TheBatFixture() { WriteWholeFile(product.File("RxBatEx.bav"), "library"); }
  std::string Checkers() const { return ReadWholeFile(bat.File("avconfig.ini")); }
  std::string Plugins() const { return ReadWholeFile(bat.File("TBPlugin.INI")); }
};

}  // namespace test
}  // namespace vrq
