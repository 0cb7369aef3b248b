// Folders whose names hold letters of the ANSI code page beyond ASCII: the program's paths are
// ANSI text, and every file function it uses must read them so.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "base/file_listing.h"
#include "packages/catalogue.h"
#include "tests/native/temp_folder.h"

namespace vrq {
namespace {

// "€" in code page 1252; created through the ANSI functions, so the name on disk is that letter.
constexpr char kEuro = '\x80';

class AnsiPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Another code page would give the byte another letter, or none.
    ASSERT_EQ(GetACP(), 1252u) << "the machine's ANSI code page must be 1252 for this test";
    folder_ = scratch_.path() + "\\packages " + kEuro;
    ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr)) << GetLastError();
    // The Unicode name proves the byte became the euro sign, not a stand-in.
    wchar_t wide[MAX_PATH];
    ASSERT_GT(MultiByteToWideChar(CP_ACP, 0, folder_.c_str(), -1, wide, MAX_PATH), 0);
    ASSERT_NE(GetFileAttributesW(wide), INVALID_FILE_ATTRIBUTES);
    ASSERT_NE(std::wstring(wide).find(L'\x20AC'), std::wstring::npos);
  }

  void CreateFileNamed(const std::string& name) {
    HANDLE file = CreateFileA((folder_ + "\\" + name).c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << name << ": " << GetLastError();
    CloseHandle(file);
  }

  test::TempFolder scratch_;
  std::string folder_;
};

TEST_F(AnsiPathsTest, PackagesAreFoundInTheFolder) {
  for (const char* name : {"vps-00000010.vpu", "vps-0000001a.vpu", "vps-0000000f.vpu"})
    CreateFileNamed(name);
  EXPECT_EQ(HighestPackageVersionInFolder(folder_, "vps"), 0x1a);
  EXPECT_TRUE(FileExists(folder_ + "\\vps-00000010.vpu"));
}

TEST_F(AnsiPathsTest, NamesComeBackInTheAnsiCodePage) {
  const std::string name = std::string("vps-00000001 ") + kEuro + ".vpu";
  CreateFileNamed(name);
  EXPECT_EQ(ListFiles(folder_, "vps-", ".vpu"), std::vector<std::string>{name});
  EXPECT_TRUE(FileExists(folder_ + "\\" + name));
}

}  // namespace
}  // namespace vrq
