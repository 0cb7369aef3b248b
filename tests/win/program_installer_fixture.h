// The scratch program folder of the program installer's tests: a test program file table, its
// core package in the setup folder and an installer that records its progress.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/file_listing.h"
#include "base/path_join.h"
#include "config/path_variables.h"
#include "packages/vpu_package.h"
#include "system/file_tree.h"
#include "tests/native/temp_folder.h"
#include "tests/win/test_program_files.h"
#include "update/program_installer.h"

namespace vrq {
namespace test {

class ProgramInstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.m_strProgramFolder = scratch_.File("Ravix");
    state_.m_strStorageFolder = scratch_.File("storage");
    state_.m_systemFolders.system = scratch_.File("sys");
    state_.m_nOperation = INST_OP_INSTALL;
    for (const char* folder : {"%ROPATH%", "%SETUPPATH%", "%TEMP%", "%SYS%"})
      ASSERT_EQ(CreateFolderPath(Expand(folder)), 0u);
  }

  void TearDown() override {
    if (HasFailure())
      for (const LogEntry& e : log_.entries()) printf("  log: %s\n", e.text.c_str());
  }

  std::string Expand(const char* text, const char* file = nullptr) const {
    return ExpandPath(state_, text, file);
  }
  std::string PathOf(int row) const { return Expand(files_.folders[row].c_str(), files_.names[row].c_str()); }

  // The table as it stands, its package in the setup folder, and an installer for the core
  // component (and "corepro" unless told otherwise).
  ProgramInstaller& Installer(bool with_corepro = true) {
    files_.Finish();
    EXPECT_TRUE(WriteCorePackage(files_, Expand("%SETUPPATH%")));
    return NewInstaller(files_.table(), with_corepro);
  }
  // The same with the table's rows replaced by `rows` and the core package's payload by
  // `payload`.
  ProgramInstaller& InstallerWithRows(std::vector<ProgramFileRow> rows,
                                      const std::vector<uint8_t>& payload) {
    files_.Finish();
    own_rows_ = std::move(rows);
    own_table_ = *files_.table();
    own_table_.rows = own_rows_.data();
    EXPECT_TRUE(SaveFullPackage(Expand("%SETUPPATH%", "rx_pro_core-1f2.vpu"), payload.data(),
                                payload.size()));
    return NewInstaller(&own_table_, true);
  }
  ProgramInstaller& NewInstaller(const ProgramFileTable* table, bool with_corepro) {
    installer_ = std::make_unique<ProgramInstaller>(state_, table);
    installer_->installed_components.Set(0);
    if (with_corepro) installer_->installed_components.Set(1);
    installer_->set_progress([this](int code, int64_t value, const std::string& text) {
      progress_.push_back(std::to_string(code) + ":" + std::to_string(value) + ":" + text);
      return 0;
    });
    return *installer_;
  }

  bool Logged(const std::string& text) const {
    for (const LogEntry& e : log_.entries())
      if (e.text == text) return true;
    return false;
  }
  // Log lines that begin with `prefix`.
  int CountLogged(const std::string& prefix) const {
    int count = 0;
    for (const LogEntry& e : log_.entries()) count += e.text.compare(0, prefix.size(), prefix) == 0;
    return count;
  }
  // Files in the program folder that are no row's: working files left behind.
  std::vector<std::string> StrayFiles() const {
    std::vector<std::string> stray;
    for (const std::string& name : FilesInFolder(Expand("%ROPATH%")))
      if (std::find(files_.names.begin(), files_.names.end(), name) == files_.names.end())
        stray.push_back(name);
    return stray;
  }
  // Files whose content is the table's.
  int InstalledAsInTable() const {
    int count = 0;
    for (int row = 0; row < kTestFiles; ++row)
      count += PathExists(PathOf(row)) && ReadWholeFile(PathOf(row)) == files_.contents[row];
    return count;
  }

  TempFolder scratch_;
  SetupLog log_;
  SGW32P state_{log_};
  TestProgramFiles files_{'B'};
  std::unique_ptr<ProgramInstaller> installer_;
  std::vector<ProgramFileRow> own_rows_;
  ProgramFileTable own_table_{};
  std::vector<std::string> progress_;
};

}  // namespace test
}  // namespace vrq
