// Runs the real setup engine under Wine: a copy of the program in a scratch source folder
// (so that its admin.ini is the test's own), the product folder prepared and removed again,
// message boxes answered and recorded through the environment.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "tests/native/temp_folder.h"
#include "tests/win/process_runner.h"

namespace vrq {
namespace test {

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs setup_rx_pro.exe with the arguments; every box is answered with `answers`.
  DWORD RunEngine(const std::vector<std::string>& arguments, const std::string& answers = "ok",
                  const std::map<std::string, std::string>& extra_environment = {});
  HANDLE StartEngine(const std::vector<std::string>& arguments,
                     const std::map<std::string, std::string>& environment);

  // The product key of an installed product of this build in the default program folder
  // (removed again at TearDown); the main program file is the caller's business.
  void RegisterInstalledProduct(DWORD setup_version);

  std::string SetupLogText() const;     // %SETUPPATH%\setup.log, empty when missing
  std::string TabLogText() const;       // %RWPATH%\Log\Setup.log, empty when missing
  std::vector<std::string> Boxes() const;  // "caption<TAB>text" of each box shown
  std::map<std::string, std::string> UiEnvironment(const std::string& answers) const;

  std::string source_folder_;   // where the engine copy and its admin.ini live
  std::string program_folder_;  // the default product folder
  std::string engine_;
  std::string ui_record_;
};

void RemoveTree(const std::string& path);
void CreateTree(const std::string& path);

}  // namespace test
}  // namespace vrq
