// The machine as the pre-run checks see it: the registry under HKEY_LOCAL_MACHINE, the product's
// folders, the old generation's uninstaller, Internet Explorer's version and the system's ODBC.
#pragma once

#include "engine/pre_run_check.h"

namespace vrq {

class WindowsPreRunSystem : public PreRunSystem {
 public:
  explicit WindowsPreRunSystem(SGW32P& state) : state_(state) {}

  RegistryTestResult TestRegistryWrite(const char* key) override;
  uint32_t TestKeyCreation(const char* key) override;
  uint32_t TestFileWrite(const std::string& path) override;
  bool KeyOrValueExists(const char* key, const char* value) override;
  std::string ReadString(const char* key, const char* value, size_t max_chars) override;
  bool RunAndWait(const std::string& command_line) override;
  void DeleteOutlookExtensionCache() override;
  bool IsIeAtLeast(int major, int minor) override;
  OdbcTestResult TestOdbc(const std::string& library) override;
  std::string RunString(int id) override;

 private:
  SGW32P& state_;
};

}  // namespace vrq
