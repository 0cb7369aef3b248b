// A process environment for the checks and settings steps: it answers message boxes from a
// list and records them and the error reports as text; everything else does nothing.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "engine/pre_run_check.h"
#include "engine/process_environment.h"

namespace vrq {
namespace test {

class CheckEnvironment : public ProcessEnvironment {
 public:
  explicit CheckEnvironment(PreRunSystem& machine) : machine_(machine) {}

  // "box <caption>|<text>|<style in hex>" and "report <code in hex>" in the order they came.
  std::vector<std::string> events;
  std::vector<int> answers;  // box answers in order; 0 once they run out
  int product_settings_written = 0, product_settings_updated = 0;

  PackageStore& store() override { return store_; }
  uint32_t RunUpdate() override { return 0; }
  uint32_t CheckForUpdate() override { return 0; }
  uint32_t GetUpdateInfo(bool, bool) override { return 0; }
  void PlanPackages(const FileBitmap&, const FileBitmap&) override {}
  uint64_t BytesToFetch(int) override { return 0; }
  bool ArePartsInstallable() override { return true; }
  PartAppliers Appliers() override { return PartAppliers(); }
  uint32_t InstalledPath(int, std::string*) override { return 2; }
  void ProgressStart() override {}
  void ProgressEnd(bool) override {}
  void ProgressTitle(int) override {}
  int ConnectionMode() override { return 0; }
  void SetConnectionMode(int) override {}
  void InvalidateCurrentServer() override {}
  bool SelectAnyServer(bool) override { return false; }
  void ReloadServers() override {}
  uint32_t MergeAdminIni() override { return 0; }
  uint32_t LockInstance() override { return 0; }
  void UnlockInstance() override {}
  bool IsPendingRename(const std::string&) override { return false; }
  uint32_t RegisterComServer(const std::string&, const std::string&) override { return 0; }
  uint32_t IncrementSharedCount(const std::string&) override { return 0; }
  void RemoveFile(const std::string&) override {}
  bool SystemFileExists(const char*) override { return false; }
  void RemoveEarlierShortcuts() override {}
  uint32_t RegisterFileTypes() override { return 0; }
  uint32_t UpdateRegistryValues() override { return 0; }
  uint32_t WriteUninstallEntry() override { return 0; }
  uint32_t InstallServices(bool) override { return 0; }
  uint32_t CreateShortcuts() override { return 0; }
  uint32_t FinishInstallation() override { return 0; }
  void ReportError(uint32_t code, bool force) override {
    char text[48];
    snprintf(text, sizeof text, "report %08X%s", code, force ? " forced" : "");
    events.push_back(text);
  }
  int MessageBox(const std::string& text, const std::string& caption, unsigned style) override {
    char hex[16];
    snprintf(hex, sizeof hex, "%X", style);
    events.push_back("box " + caption + "|" + text + "|" + hex);
    if (answers.empty()) return 0;
    const int answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  }
  int ShowPage(ProcessPage, int) override { return kPageNotAvailable; }
  PreRunSystem& PreRunMachine() override { return machine_; }
  uint32_t WriteProductSettings() override { return ++product_settings_written, 0; }
  uint32_t UpdateProductSettings() override { return ++product_settings_updated, 0; }

 private:
  PreRunSystem& machine_;
  PackageStore store_{nullptr};
};

}  // namespace test
}  // namespace vrq
