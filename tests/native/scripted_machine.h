// The machine of the pre-run checks, scripted: keys and values that exist, the write tests'
// failures, what the old generation's uninstaller does, Internet Explorer and ODBC. The checks'
// texts are given as "string <id>" so that a test sees which one was shown.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/pre_run_check.h"

namespace vrq {
namespace test {

class ScriptedMachine : public PreRunSystem {
 public:
  RegistryTestResult registry_test;  // the registry write test's failure, if any
  uint32_t key_creation_error = 0;
  std::map<std::string, uint32_t> file_write_errors;  // path -> error
  std::set<std::string> existing;  // "key" or "key|value"
  std::map<std::string, std::string> strings;  // "key|value" -> text
  std::function<void()> uninstaller;  // what running the uninstall command does
  bool ie_current = true;
  OdbcTestResult odbc = OdbcTestResult::kWorks;
  std::vector<std::string> calls;

  RegistryTestResult TestRegistryWrite(const char* key) override {
    calls.push_back(std::string("registry test ") + key);
    return registry_test;
  }
  uint32_t TestKeyCreation(const char* key) override {
    calls.push_back(std::string("key test ") + key);
    return key_creation_error;
  }
  uint32_t TestFileWrite(const std::string& path) override {
    calls.push_back("file test " + path);
    auto error = file_write_errors.find(path);
    return error == file_write_errors.end() ? 0 : error->second;
  }
  bool KeyOrValueExists(const char* key, const char* value) override {
    return existing.count(value ? std::string(key) + "|" + value : std::string(key)) != 0;
  }
  std::string ReadString(const char* key, const char* value, size_t max_chars) override {
    auto text = strings.find(std::string(key) + "|" + value);
    return text == strings.end() ? std::string() : text->second.substr(0, max_chars);
  }
  bool RunAndWait(const std::string& command_line) override {
    calls.push_back("run " + command_line);
    if (uninstaller) uninstaller();
    return true;
  }
  void DeleteOutlookExtensionCache() override { calls.push_back("outlook cache"); }
  bool IsIeAtLeast(int major, int minor) override {
    calls.push_back("ie " + std::to_string(major) + "." + std::to_string(minor));
    return ie_current;
  }
  OdbcTestResult TestOdbc(const std::string& library) override {
    calls.push_back("odbc " + library);
    return odbc;
  }
  std::string RunString(int id) override {
    return id == kStringOtherAntivirusFound ? "string 22008 [%s]" : "string " + std::to_string(id);
  }
};

}  // namespace test
}  // namespace vrq
