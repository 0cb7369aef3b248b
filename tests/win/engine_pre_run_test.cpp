// The real engine stopped by its pre-run checks: a server edition of Windows (the product type
// the engine reads), uninstallation included, and another antivirus product the user will not
// install beside.
#include <gtest/gtest.h>
#include <windows.h>

#include "system/registry_values.h"
#include "tests/win/engine_fixture.h"

namespace vrq {
namespace test {
namespace {

const char kProductOptions[] = "System\\CurrentControlSet\\Control\\ProductOptions";
const char kNortonKey[] = "SYSTEM\\CurrentControlSet\\Services\\NavRt";

class EnginePreRunTest : public EngineTest {
 protected:
  void TearDown() override {
    SetupLog log;
    SetRegString(log, HKEY_LOCAL_MACHINE, kProductOptions, "ProductType", "WinNT", false);
    DeleteKeyTree(HKEY_LOCAL_MACHINE, kNortonKey);
    EngineTest::TearDown();
  }
  bool Logged(const std::string& line) const {
    return SetupLogText().find(line) != std::string::npos;
  }
};

TEST_F(EnginePreRunTest, AServerEditionEndsEveryOperationThatReachesTheCheck) {
  SetupLog log;
  ASSERT_EQ(SetRegString(log, HKEY_LOCAL_MACHINE, kProductOptions, "ProductType", "ServerNT", false), 0u);
  EXPECT_EQ(RunEngine({"/install", "/verysilent"}), 0x20000016u);
  RegisterInstalledProduct(0x225);
  WriteWholeFile(program_folder_ + "\\rxhRavix.exe", "MZ");
  EXPECT_EQ(RunEngine({"/uninstall", "/verysilent"}), 0x20000016u);
  EXPECT_TRUE(Logged("Err:Your operating system does not meet the minimum requirements."));
  EXPECT_TRUE(Boxes().empty());  // very silent: the report shows nothing
}

TEST_F(EnginePreRunTest, AnotherAntivirusAndTheUsersNo) {
  SetupLog log;
  ASSERT_EQ(SetRegString(log, HKEY_LOCAL_MACHINE, kNortonKey, "ImagePath", "navrt.sys", false), 0u);
  // Every box before the first question is acknowledged; the question is answered No.
  EXPECT_EQ(RunEngine({"/install"}, "ok,no,no"), 1223u);
  const std::vector<std::string> boxes = Boxes();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back(),
            "Ravix! Antivirus\tSetup found another antivirus on your system.\\nIf you decide to "
            "install this program, it may conflict with the following programs:\\nNorton "
            "Antivirus\\n\\nDo you wish to continue?");

  // Silent: no question, and the run goes on past the check.
  const size_t shown = boxes.size();
  EXPECT_NE(RunEngine({"/install", "/verysilent"}), 1223u);
  EXPECT_EQ(Boxes().size(), shown);
}

}  // namespace
}  // namespace test
}  // namespace vrq
