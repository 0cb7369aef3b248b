// The shell's registrations in the machine's registry: App Paths entries, and a context-menu
// handler's keys and values, which must leave other programs' entries as they were.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "config/setup_log.h"
#include "system/app_paths.h"
#include "system/context_menu_handler.h"
#include "tests/win/registry_snapshot.h"

namespace vrq {
namespace {

// App Paths subkeys named after each program. The neighbour stands for another program's entry,
// which every test expects to find unchanged.
const std::string kEntry = std::string(kAppPathsKey) + "\\vrqscan.exe";
const std::string kNeighbour = std::string(kAppPathsKey) + "\\vrqother.exe";

// Removes what a case left of the test's own entries.
void RemoveKeyTree(HKEY root, const std::string& key) {
  // RegDeleteKeyA deletes only a key without subkeys, so the children are removed first, depth
  // first. A key that cannot be opened is skipped quietly.
  HKEY open = nullptr;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_ALL_ACCESS, &open) != ERROR_SUCCESS) return;
  char name[256];
  DWORD length = sizeof name;
  // Index 0 is read on every pass because each deletion shifts the remaining subkeys down.
  while (RegEnumKeyExA(open, 0, name, &length, nullptr, nullptr, nullptr, nullptr) ==
         ERROR_SUCCESS) {
    RemoveKeyTree(open, name);
    // RegEnumKeyExA overwrites length with the name's length, so the buffer size is restored
    // before each call.
    length = sizeof name;
  }
  RegCloseKey(open);
  // The handle is closed before the key is deleted by name from its parent.
  RegDeleteKeyA(root, key.c_str());
}

class AppPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    // The neighbour is written before each test. TearDown removes it together with whatever the
    // test left under kEntry.
    ASSERT_TRUE(test::WriteRegText(HKEY_LOCAL_MACHINE, kNeighbour, "Path", "C:\\Other"));
  }
  void TearDown() override {
    RemoveKeyTree(HKEY_LOCAL_MACHINE, kEntry);
    RemoveKeyTree(HKEY_LOCAL_MACHINE, kNeighbour);
  }
  std::string Read(const std::string& key, const char* name) {
    // Starts at "(missing)" so that a read which writes nothing does not look like an empty value.
    std::string text = "(missing)";
    test::ReadRegText(HKEY_LOCAL_MACHINE, key, name, &text);
    return text;
  }
  SetupLog log_;
};

TEST_F(AppPaths, RegisteredThenUnregisteredWithItsSubkeys) {
  EXPECT_EQ(RegisterAppPath("vrqscan.exe", "C:\\Program Files\\Ravix", log_), 0u);
  EXPECT_EQ(Read(kEntry, "Path"), "C:\\Program Files\\Ravix");
  // The default value (empty name) holds the program's full path: the folder, a backslash, then
  // the program name.
  EXPECT_EQ(Read(kEntry, ""), "C:\\Program Files\\Ravix\\vrqscan.exe");
  // Exactly two entries, with Path logged before the default value.
  ASSERT_EQ(log_.entries().size(), 2u);
  EXPECT_EQ(log_.entries()[0].text, "Set registry: " + kEntry + "\\Path=C:\\Program Files\\Ravix");
  EXPECT_EQ(log_.entries()[1].text,
            "Set registry: " + kEntry + "\\=C:\\Program Files\\Ravix\\vrqscan.exe");

  // A subkey added after registration must go with the entry, so unregistration removes the whole
  // tree.
  ASSERT_TRUE(test::WriteRegText(HKEY_LOCAL_MACHINE, kEntry + "\\SupportedProtocols", "http", ""));
  EXPECT_EQ(UnregisterAppPath("vrqscan.exe", "C:\\Program Files\\Ravix", log_), 0u);
  EXPECT_FALSE(test::RegKeyExists(HKEY_LOCAL_MACHINE, kEntry));
  EXPECT_EQ(Read(kNeighbour, "Path"), "C:\\Other");
  EXPECT_EQ(log_.entries().back().text, "Deleted registry key: " + kEntry);

  // Unregistering when nothing is registered is not an error.
  EXPECT_EQ(UnregisterAppPath("vrqscan.exe", "C:\\Program Files\\Ravix", log_), 0u)
      << "nothing registered";
}

TEST_F(AppPaths, AFolderGivenWithABackslashGivesOneInTheProgramsPath) {
  EXPECT_EQ(RegisterAppPath("vrqscan.exe", "C:\\Ravix\\", log_), 0u);
  EXPECT_EQ(Read(kEntry, "Path"), "C:\\Ravix\\");
  // The Path value is stored as given. The full path gets no second backslash: "C:\\Ravix\\" plus
  // "vrqscan.exe" gives "C:\\Ravix\\vrqscan.exe".
  EXPECT_EQ(Read(kEntry, ""), "C:\\Ravix\\vrqscan.exe");
}

TEST_F(AppPaths, AnEntryOfAnotherFolderStays) {
  const struct {
    const char* registered;
    const char* asked;
    bool removed;
  } cases[] = {
      {"C:\\Ravix", "C:\\Ravix", true},
      {"C:\\Ravix", "c:\\RAVIX", true},
      {"C:\\Ravix", "C:\\Ravix\\", true},
      {"C:\\Ravix\\", "C:\\Ravix\\", true},
      {"C:\\Ravix\\", "C:\\Ravix", true},
      {"C:\\Other", "C:\\Ravix", false},
      {"C:\\Other", "C:\\Ravix\\", false},
      {"C:\\Ravix2", "C:\\Ravix\\", false},
      {"C:\\Ravix", "C:\\Ravix2", false},
      {"C:\\Ravix\\Sub", "C:\\Ravix\\", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.registered) + " asked as " + c.asked);
    ASSERT_EQ(RegisterAppPath("vrqscan.exe", c.registered, log_), 0u);
    EXPECT_EQ(UnregisterAppPath("vrqscan.exe", c.asked, log_), 0u);
    EXPECT_EQ(test::RegKeyExists(HKEY_LOCAL_MACHINE, kEntry), !c.removed);
    if (!c.removed) {
      EXPECT_EQ(Read(kEntry, "Path"), c.registered);
    }
    // Each case starts from no entry, so the next registration is not judged against this one.
    RemoveKeyTree(HKEY_LOCAL_MACHINE, kEntry);
  }
}

TEST_F(AppPaths, ProgramNamesThatAreNotOneEntryAreRefused) {
  for (const char* program : {"", "..", "..\\..\\Run", "vrq*.exe", "sub\\vrqscan.exe"}) {
    SCOPED_TRACE(program);
    // Each name is refused before anything is written. An empty name or ".." would land on the App
    // Paths key itself, so that key must still have no Path value.
    EXPECT_EQ(RegisterAppPath(program, "C:\\Other", log_),
              static_cast<uint32_t>(ERROR_INVALID_NAME));
    std::string text;
    EXPECT_FALSE(test::ReadRegText(HKEY_LOCAL_MACHINE, kAppPathsKey, "Path", &text));
    EXPECT_EQ(UnregisterAppPath(program, "C:\\Other", log_),
              static_cast<uint32_t>(ERROR_INVALID_NAME));
    EXPECT_EQ(Read(kNeighbour, "Path"), "C:\\Other");
  }
}

// The handler's registration as the registry must show it: under HKEY_CLASSES_ROOT unless
// marked, and whether the entry outlives unregistration.
constexpr char kName[] = "vrqtesthandler";
constexpr char kClassId[] = "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";
constexpr char kLibrary[] = "C:\\Program Files\\Ravix\\vrqshx.dll";
// Machine-wide list of approved handlers: the value name is the class identifier and its data is
// the handler's name.
constexpr char kApproved[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";

struct ExpectedValue {
  // local_machine picks HKEY_LOCAL_MACHINE. Otherwise the key is under HKEY_CLASSES_ROOT, as
  // chosen by RootOf.
  bool local_machine;
  const char* key;
  const char* name;
  const char* data;
};

// The handler under both "*" and "Folder", a key named after the handler itself, its class key
// with the library given twice and apartment threading, and its approval.
const ExpectedValue kRegistered[] = {
    {false, "*\\shellex\\ContextMenuHandlers\\vrqtesthandler", "", kClassId},
    {false, "vrqtesthandler\\ShellEx\\ContextMenuHandlers", "", kClassId},
    {false, "Folder\\shellex\\ContextMenuHandlers\\vrqtesthandler", "", kClassId},
    {false, "CLSID\\{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}", "", kName},
    {false, "CLSID\\{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}\\InProcServer32", "", kLibrary},
    {false, "CLSID\\{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}\\InProcServer32", "ReleaseName",
     kLibrary},
    {false, "CLSID\\{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}\\InProcServer32", "ThreadingModel",
     "Apartment"},
    {true, kApproved, kClassId, kName},
};

// Keys that are gone after unregistration, and those the removal of the handler's own keys
// leaves: the parents of its "ShellEx\ContextMenuHandlers" key.
const struct {
  // Key under HKEY_CLASSES_ROOT; stays is true when unregistration must leave it in place.
  const char* key;
  bool stays;
} kKeysAfterwards[] = {
    {"*\\shellex\\ContextMenuHandlers\\vrqtesthandler", false},
    {"vrqtesthandler\\ShellEx\\ContextMenuHandlers", false},
    {"Folder\\shellex\\ContextMenuHandlers\\vrqtesthandler", false},
    {"CLSID\\{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}", false},
    {"CLSID\\{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}\\InProcServer32", false},
    {"vrqtesthandler\\ShellEx", true},
    {"vrqtesthandler", true},
    {"*\\shellex\\ContextMenuHandlers", true},
    {"Folder\\shellex\\ContextMenuHandlers", true},
};

// Another program's handler, which must outlive everything done to ours.
const ExpectedValue kOtherHandler[] = {
    {false, "*\\shellex\\ContextMenuHandlers\\vrqotherhandler", "",
     "{11111111-2222-3333-4444-555555555555}"},
    {false, "Folder\\shellex\\ContextMenuHandlers\\vrqotherhandler", "",
     "{11111111-2222-3333-4444-555555555555}"},
    {false, "CLSID\\{11111111-2222-3333-4444-555555555555}", "", "vrqotherhandler"},
    {false, "CLSID\\{11111111-2222-3333-4444-555555555555}\\InProcServer32", "", "C:\\o.dll"},
    {true, kApproved, "{11111111-2222-3333-4444-555555555555}", "vrqotherhandler"},
};

HKEY RootOf(const ExpectedValue& value) {
  return value.local_machine ? HKEY_LOCAL_MACHINE : HKEY_CLASSES_ROOT;
}

class ContextMenuHandler : public ::testing::Test {
 protected:
  void SetUp() override {
    // The other program's handler is written first, so every check can require its values to be
    // unchanged.
    for (const ExpectedValue& value : kOtherHandler)
      ASSERT_TRUE(test::WriteRegText(RootOf(value), value.key, value.name, value.data));
  }
  void TearDown() override {
    // Removing the whole "vrqtesthandler" tree also clears the parents that unregistration leaves
    // behind.
    for (const char* key :
         {"*\\shellex\\ContextMenuHandlers\\vrqtesthandler", "vrqtesthandler",
          "Folder\\shellex\\ContextMenuHandlers\\vrqtesthandler",
          "CLSID\\{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}",
          "*\\shellex\\ContextMenuHandlers\\vrqotherhandler",
          "Folder\\shellex\\ContextMenuHandlers\\vrqotherhandler",
          "CLSID\\{11111111-2222-3333-4444-555555555555}"})
      RemoveKeyTree(HKEY_CLASSES_ROOT, key);
    // Approval values are deleted one by one because the Approved key also holds other programs'
    // entries.
    test::DeleteRegText(HKEY_LOCAL_MACHINE, kApproved, kClassId);
    test::DeleteRegText(HKEY_LOCAL_MACHINE, kApproved, "{11111111-2222-3333-4444-555555555555}");
  }

  void ExpectOtherHandlerUntouched() {
    for (const ExpectedValue& value : kOtherHandler) {
      std::string text;
      EXPECT_TRUE(test::ReadRegText(RootOf(value), value.key, value.name, &text)) << value.key;
      EXPECT_EQ(text, value.data) << value.key;
    }
  }

  SetupLog log_;
};

TEST_F(ContextMenuHandler, RegisteredThenUnregistered) {
  EXPECT_EQ(RegisterContextMenuHandler(kName, kClassId, kLibrary, log_), 0u);
  for (const ExpectedValue& value : kRegistered) {
    SCOPED_TRACE(std::string(value.key) + " " + value.name);
    std::string text;
    EXPECT_TRUE(test::ReadRegText(RootOf(value), value.key, value.name, &text));
    EXPECT_EQ(text, value.data);
  }
  ExpectOtherHandlerUntouched();

  // Unregistration takes no log, unlike registration.
  EXPECT_EQ(UnregisterContextMenuHandler(kName, kClassId), 0u);
  for (const auto& key : kKeysAfterwards)
    EXPECT_EQ(test::RegKeyExists(HKEY_CLASSES_ROOT, key.key), key.stays) << key.key;
  std::string text;
  EXPECT_FALSE(test::ReadRegText(HKEY_LOCAL_MACHINE, kApproved, kClassId, &text));
  ExpectOtherHandlerUntouched();

  // A second unregistration still returns 0 and leaves the other handler alone.
  EXPECT_EQ(UnregisterContextMenuHandler(kName, kClassId), 0u) << "nothing left to remove";
  ExpectOtherHandlerUntouched();
}

TEST_F(ContextMenuHandler, NamesAndClassIdentifiersThatAreNotOneAreRefused) {
  const struct {
    const char* name;
    const char* class_id;
  } cases[] = {
      {"", kClassId},
      {kName, ""},
      {"..\\vrqotherhandler", kClassId},
      {kName, "{11111111-2222-3333-4444-555555555555}\\InProcServer32\\.."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.class_id);
    // Empty names or identifiers, and those with ".." parts that would reach the other handler's
    // keys, are refused with ERROR_INVALID_PARAMETER by both calls.
    EXPECT_EQ(UnregisterContextMenuHandler(c.name, c.class_id),
              static_cast<uint32_t>(ERROR_INVALID_PARAMETER));
    ExpectOtherHandlerUntouched();
    // The shared parent keys must survive a refused call.
    EXPECT_TRUE(test::RegKeyExists(HKEY_CLASSES_ROOT, "*\\shellex\\ContextMenuHandlers"));
    EXPECT_TRUE(test::RegKeyExists(HKEY_CLASSES_ROOT, "CLSID"));
    EXPECT_EQ(RegisterContextMenuHandler(c.name, c.class_id, kLibrary, log_),
              static_cast<uint32_t>(ERROR_INVALID_PARAMETER));
    // A refused registration writes nothing to the log.
    EXPECT_TRUE(log_.entries().empty());
  }
}

}  // namespace
}  // namespace vrq
