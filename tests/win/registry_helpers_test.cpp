// The registry helpers in the real registry, under a key of this test's own in HKEY_CURRENT_USER
// (removed at the end): values written under keys that do not exist yet, reads and their log
// lines, key trees deleted and key paths created, start-up entries made and removed.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "config/setup_log.h"
#include "system/handles.h"
#include "system/registry_values.h"
#include "tests/win/registry_cleanup.h"

namespace vrq {
namespace {

// True when the log holds an entry with exactly this text and level in the registry category;
// entries of other categories never match, so a test can check one line whatever else was logged.
bool Logged(const SetupLog& log, int level, const std::string& text) {
  for (const LogEntry& entry : log.entries())
    if (entry.text == text && entry.level == level && entry.category == cat::registry) return true;
  return false;
}

// Existence is judged by whether RegKey can open the key with its default access, so any open
// failure counts as absent.
bool KeyExists(HKEY root, const std::string& key) {
  RegKey open;
  return open.Open(root, key) == ERROR_SUCCESS;
}

// Counts direct subkeys only, through RegQueryInfoKeyA; a key that cannot be opened reports 0, the
// same as an empty key, so callers check existence separately.
DWORD SubkeyCount(HKEY root, const std::string& key) {
  RegKey open;
  DWORD count = 0;
  if (open.Open(root, key) != ERROR_SUCCESS) return 0;
  RegQueryInfoKeyA(open.get(), nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr, nullptr);
  return count;
}

// Creates the key and every missing key on its path in one call; an ASSERT in this void helper
// returns from the helper only, so the calling test carries on after a failure.
void MakeKey(HKEY root, const std::string& key) {
  RegKey made;
  ASSERT_EQ(made.Create(root, key, KEY_ALL_ACCESS), ERROR_SUCCESS) << key;
}

// Stores the bytes exactly as given, with no terminator added, so each test decides whether string
// data ends in a zero: std::string("x", 2) stores x and its zero, while "abc" stores three bytes.
void SetValue(HKEY root, const std::string& key, const char* name, DWORD type,
              const std::string& bytes) {
  RegKey made;
  ASSERT_EQ(made.Create(root, key, KEY_SET_VALUE), ERROR_SUCCESS) << key;
  ASSERT_EQ(RegSetValueExA(made.get(), name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                           static_cast<DWORD>(bytes.size())),
            ERROR_SUCCESS);
}

// A key of the test's own under HKEY_CURRENT_USER, gone with everything in it at the end.
class RegistryHelpers : public testing::Test {
 protected:
  // The process id in the name keeps two test processes that run at once from sharing or deleting
  // each other's keys.
  RegistryHelpers()
      : base_("Software\\VrqTest\\helpers " + std::to_string(GetCurrentProcessId())) {}
  // The base key must exist before any test opens it directly; TearDown removes the whole tree
  // whatever the test left, even after a failed assertion.
  void SetUp() override { MakeKey(HKEY_CURRENT_USER, base_); }
  void TearDown() override { test::RemoveKeyTree(HKEY_CURRENT_USER, base_); }

  // A path relative to HKEY_CURRENT_USER: Key("a\\b") is the base, a backslash, then a\b.
  std::string Key(const std::string& below) const { return base_ + "\\" + below; }

  const std::string base_;
  // One log for a test's calls; tests that need an empty log make their own SetupLog.
  SetupLog log_;
};

TEST_F(RegistryHelpers, GetRegStringReadsStringsAndLogsWhatItFound) {
  const std::string key = Key("strings");
  // The explicit length 9 includes the terminating zero, since the path text has eight characters.
  SetValue(HKEY_CURRENT_USER, key, "Path", REG_SZ, std::string("C:\\Ravix", 9));
  SetValue(HKEY_CURRENT_USER, key, "Expand", REG_EXPAND_SZ, std::string("%TEMP%\\x", 9));
  // A null value name writes the key's default value.
  SetValue(HKEY_CURRENT_USER, key, nullptr, REG_SZ, std::string("default", 8));
  // Converted to std::string, "abc" stores three bytes and no terminator, so the read must not run
  // past the stored data.
  SetValue(HKEY_CURRENT_USER, key, "NoTerminator", REG_SZ, "abc");
  // A DWORD value, which a string read must refuse.
  SetValue(HKEY_CURRENT_USER, key, "Number", REG_DWORD, std::string("\x07\0\0\0", 4));

  // Each case runs twice, with and without logging; the expected result and out value are the same
  // for both runs.
  struct Case {
    const char* what;
    std::string key;
    const char* name;
    uint32_t result;
    std::string value;  // the out value afterwards; it starts as "before"
    int level;          // of the line logged
    std::string line;
  };
  const std::string missing_key = Key("missing");
  // Missing values and keys leave the out string at "before", while a value of the wrong type
  // empties it and logs at lvl::min; the failure line names the key only, not the value.
  const std::vector<Case> cases = {
      {"a string", key, "Path", 0, "C:\\Ravix", lvl::vrb,
       "Get registry: " + key + "\\Path=C:\\Ravix"},
      {"an expandable string, as stored", key, "Expand", 0, "%TEMP%\\x", lvl::vrb,
       "Get registry: " + key + "\\Expand=%TEMP%\\x"},
      {"the default value", key, nullptr, 0, "default", lvl::vrb,
       "Get registry: " + key + "\\=default"},
      {"a string stored without its terminator", key, "NoTerminator", 0, "abc", lvl::vrb,
       "Get registry: " + key + "\\NoTerminator=abc"},
      {"a missing value keeps the caller's default", key, "Nothing", ERROR_FILE_NOT_FOUND,
       "before", lvl::vrb, "Cannot get reg. key:" + key},
      {"a value that is no string", key, "Number", ERROR_INVALID_DATA, "", lvl::min,
       "Cannot get reg. key:" + key},
      {"a missing key keeps the caller's default", missing_key, "Path", ERROR_FILE_NOT_FOUND,
       "before", lvl::vrb, "Cannot open reg. key:" + missing_key},
  };
  for (const Case& c : cases) {
    // The unlogged run must give the same result and value and log nothing, so the logging flag
    // never changes what is read.
    for (const bool log_result : {true, false}) {
      SetupLog log;
      std::string value = "before";
      EXPECT_EQ(GetRegString(log, HKEY_CURRENT_USER, c.key, c.name, &value, log_result),
                c.result)
          << c.what;
      EXPECT_EQ(value, c.value) << c.what;
      if (log_result) {
        EXPECT_TRUE(Logged(log, c.level, c.line)) << c.what << ": " << c.line;
        // Exactly one entry per logged call: either the value that was found or the failure.
        EXPECT_EQ(log.entries().size(), 1u) << c.what;
      } else {
        EXPECT_TRUE(log.entries().empty()) << c.what;
      }
    }
  }
}

TEST_F(RegistryHelpers, DeleteKeyTreeRemovesDeepAndWideTrees) {
  // Deep: 60 levels with values on the way, made one level at a time (a path of them all is
  // longer than one call takes).
  {
    // Each level is created relative to the open handle of the level above, so no single call
    // needs the full 60-level path.
    RegKey level;
    ASSERT_EQ(level.Create(HKEY_CURRENT_USER, Key("deep"), KEY_ALL_ACCESS), ERROR_SUCCESS);
    for (int depth = 0; depth < 60; ++depth) {
      RegKey below;
      ASSERT_EQ(below.Create(level.get(), "level " + std::to_string(depth), KEY_ALL_ACCESS),
                ERROR_SUCCESS);
      // An empty key name sets the value on the open key itself; the two bytes are x and its
      // terminator.
      SetValue(below.get(), "", "v", REG_SZ, std::string("x", 2));
      level = std::move(below);
    }
  }
  // Wide: as many subkeys as one key may lose, each with a child.
  for (int i = 0; i < kMaxDeletedSubkeys; ++i)
    MakeKey(HKEY_CURRENT_USER, Key("wide\\child " + std::to_string(i) + "\\grandchild"));
  // A sibling of the trees being deleted shows that the deletion stays inside the key it was
  // given.
  MakeKey(HKEY_CURRENT_USER, Key("sibling"));

  // Exactly kMaxDeletedSubkeys subkeys, each with a child of its own, is still within the bound,
  // so the whole tree goes and the result is true.
  EXPECT_TRUE(DeleteKeyTree(HKEY_CURRENT_USER, Key("deep")));
  EXPECT_TRUE(DeleteKeyTree(HKEY_CURRENT_USER, Key("wide")));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Key("deep")));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Key("wide")));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, Key("sibling")));

  // Relative to an open key, as the walk over the users' hives calls it.
  MakeKey(HKEY_CURRENT_USER, Key("relative\\a\\b"));
  RegKey base;
  // Opened with full access so that DeleteKeyTree can work relative to this handle instead of a
  // predefined root.
  ASSERT_EQ(base.Open(HKEY_CURRENT_USER, base_, KEY_ALL_ACCESS), ERROR_SUCCESS);
  EXPECT_TRUE(DeleteKeyTree(base.get(), "relative"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Key("relative")));

  // A key that never existed also gives false, so false alone cannot tell a missing key from one
  // that was kept.
  EXPECT_FALSE(DeleteKeyTree(HKEY_CURRENT_USER, Key("never there")));
}

// The loop runs i from 0 to kMaxDeletedSubkeys inclusive, so it makes one child more than the
// bound allows; with a bound of N, N+1 children exist, N are deleted and one stays.
TEST_F(RegistryHelpers, DeleteKeyTreeStopsAtItsBoundAndReportsTheKeyKept) {
  // One subkey more than the bound: the last stays, and so does the key.
  for (int i = 0; i <= kMaxDeletedSubkeys; ++i)
    MakeKey(HKEY_CURRENT_USER, Key("too wide\\child " + std::to_string(i)));
  EXPECT_FALSE(DeleteKeyTree(HKEY_CURRENT_USER, Key("too wide")));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, Key("too wide")));
  // One remaining child shows that deletion stopped at the bound rather than never starting.
  EXPECT_EQ(SubkeyCount(HKEY_CURRENT_USER, Key("too wide")), 1u);
}

TEST_F(RegistryHelpers, DeleteKeyTreeOfAnEmptyPathDeletesNothing) {
  // A child under the root lets the test catch a deletion of the root's contents, not only of the
  // root key itself.
  MakeKey(HKEY_CURRENT_USER, Key("kept\\child"));
  RegKey base;
  ASSERT_EQ(base.Open(HKEY_CURRENT_USER, base_, KEY_ALL_ACCESS), ERROR_SUCCESS);
  // An empty path names the root itself: neither it nor anything in it may go.
  EXPECT_FALSE(DeleteKeyTree(base.get(), ""));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, Key("kept\\child")));
  // Both the child and the base key itself must survive.
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, base_));
}

TEST_F(RegistryHelpers, CreateKeyPathMakesEachComponent) {
  RegKey base;
  ASSERT_EQ(base.Open(HKEY_CURRENT_USER, base_, KEY_ALL_ACCESS), ERROR_SUCCESS);
  struct Case {
    const char* path;
    bool result;
    const char* made;  // a key that exists below the test's key afterwards, or null
  };
  const std::string too_long(300, 'n');  // over the 255 characters a key's name may have
  // Leading, trailing and doubled separators count as empty components and are skipped, so the
  // fourth path makes lead, double and trail; a path with no component at all, the empty one or
  // two separators alone, returns false.
  const std::vector<Case> cases = {
      {"one", true, "one"},
      {"a\\b\\c", true, "a\\b\\c"},
      {"a\\b\\d", true, "a\\b\\d"},  // below keys that are there already
      {"\\lead\\\\double\\trail\\", true, "lead\\double\\trail"},
      {"", false, nullptr},
      {"\\\\", false, nullptr},
  };
  // The cases run in order, so a\b\d finds a and b already made by the case before it.
  for (const Case& c : cases) {
    EXPECT_EQ(CreateKeyPath(base.get(), c.path), c.result) << c.path;
    if (c.made) {
      EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, Key(c.made))) << c.path;
    }
  }
  // The overlong middle component makes the call fail, but "before" stays created: components are
  // made one at a time and those made before the failure are not removed.
  EXPECT_FALSE(CreateKeyPath(base.get(), "before\\" + too_long + "\\after"));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, Key("before")));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Key("before\\" + too_long)));
  // The path is below the root given, not below the machine's own roots.
  EXPECT_TRUE(CreateKeyPath(HKEY_CURRENT_USER, base_ + "\\from the root"));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, Key("from the root")));
}

// Reads back through RegKey alone and returns "(none)" when the key or value is missing, so each
// check is one EXPECT_EQ against a string.
std::string ReadString(HKEY root, const std::string& key, const char* name) {
  RegKey open;
  std::string value;
  if (open.Open(root, key) != ERROR_SUCCESS || open.ReadString(name, &value) != ERROR_SUCCESS)
    return "(none)";
  return value;
}

TEST_F(RegistryHelpers, ValuesGoUnderKeysThatDoNotExistYetAndAreLoggedOnlyWhenAsked) {
  const std::string deep = Key("new\\and\\deeper");
  // Precondition: no part of the new chain exists, so the first write must create three levels of
  // keys.
  ASSERT_FALSE(KeyExists(HKEY_CURRENT_USER, Key("new")));

  // The final true asks for a log line; the written text is then read back without using the
  // helper.
  EXPECT_EQ(SetRegString(log_, HKEY_CURRENT_USER, deep, "Folder", "C:\\Program Files\\Ravix",
                         true), 0u);
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, deep, "Folder"), "C:\\Program Files\\Ravix");
  // The line is the full key path, a backslash, the value name, an equals sign and the text.
  EXPECT_TRUE(Logged(log_, lvl::vrb, "Set registry: " + deep + "\\Folder=C:\\Program Files\\Ravix"));

  // A null name writes the default value, which is logged with nothing between the backslash and
  // the equals sign.
  EXPECT_EQ(SetRegString(log_, HKEY_CURRENT_USER, deep, nullptr, "default", true), 0u);
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, deep, nullptr), "default");
  EXPECT_TRUE(Logged(log_, lvl::vrb, "Set registry: " + deep + "\\=default"));

  // DWORD values are logged in decimal.
  EXPECT_EQ(SetRegDword(log_, HKEY_CURRENT_USER, Key("numbers"), "Count", 7, true), 0u);
  EXPECT_TRUE(Logged(log_, lvl::vrb, "Set registry: " + Key("numbers") + "\\Count=7"));

  // Not asked: written all the same, and nothing in the log.
  SetupLog quiet;
  EXPECT_EQ(SetRegString(quiet, HKEY_CURRENT_USER, deep, "Quiet", "q", false), 0u);
  EXPECT_EQ(SetRegDword(quiet, HKEY_CURRENT_USER, deep, "QuietNumber", 1, false), 0u);
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, deep, "Quiet"), "q");
  // Neither write logged anything, even though both changed the registry.
  EXPECT_TRUE(quiet.entries().empty());

  // A key that cannot be made: its error, logged.
  SetupLog refused;
  // A 300-character last component is longer than a key name may be, so the key cannot be made.
  const std::string too_long = Key(std::string(300, 'k'));
  EXPECT_NE(SetRegString(refused, HKEY_CURRENT_USER, too_long, "X", "x", true), 0u);
  // The failure is logged at lvl::min with the full key path directly after the colon.
  EXPECT_TRUE(Logged(refused, lvl::min, "Cannot create reg. key:" + too_long));
}

TEST_F(RegistryHelpers, GetRegDwordReadsOnlyNumbersThatFit) {
  const std::string key = Key("numbers");
  // Four little-endian bytes, read back as 42.
  SetValue(HKEY_CURRENT_USER, key, "Four", REG_DWORD, std::string("\x2a\0\0\0", 4));
  // An eight-byte value whose number would fit in 32 bits but whose size does not; the read fails
  // with ERROR_MORE_DATA and leaves the caller's 99.
  SetValue(HKEY_CURRENT_USER, key, "Eight", REG_QWORD, std::string("\x01\0\0\0\0\0\0\0", 8));
  // Failure lines differ by cause: a missing value names the key only, an oversized value names
  // key and value, both followed by the error in eight hex digits, and a key that cannot be opened
  // carries no code.
  struct Case {
    const char* what;
    std::string key;
    const char* name;
    uint32_t result;
    uint32_t value;  // starts as 99
    int level;
    std::string line;
  } cases[] = {
      {"a number", key, "Four", 0, 42, lvl::vrb, "Get registry: " + key + "\\Four=42"},
      {"a missing value", key, "None", ERROR_FILE_NOT_FOUND, 99, lvl::vrb,
       "Cannot get reg. key:" + key + ", error code:0x00000002"},
      {"a value larger than 4 bytes", key, "Eight", ERROR_MORE_DATA, 99, lvl::min,
       "Cannot get reg. key:" + key + "\\Eight, error code:0x000000EA"},
      {"a missing key", Key("none"), "Four", ERROR_FILE_NOT_FOUND, 99, lvl::vrb,
       "Cannot open reg. key:" + Key("none")},
  };
  for (const Case& c : cases) {
    // Labels every failure within this iteration with the case's name.
    SCOPED_TRACE(c.what);
    SetupLog log, silent;
    uint32_t value = 99, unlogged = 99;
    EXPECT_EQ(GetRegDword(log, HKEY_CURRENT_USER, c.key, c.name, &value, true), c.result);
    EXPECT_EQ(value, c.value);
    EXPECT_TRUE(Logged(log, c.level, c.line)) << c.line;
    // The unlogged call must return the same result and log nothing; its out value is not
    // compared.
    EXPECT_EQ(GetRegDword(silent, HKEY_CURRENT_USER, c.key, c.name, &unlogged, false), c.result);
    EXPECT_TRUE(silent.entries().empty());
  }
}

TEST_F(RegistryHelpers, StartupEntriesStartTheProgramsShortPathWithItsArguments) {
  char temp[MAX_PATH];
  // GetTempPathA returns a path ending in a backslash, so the folder name is appended directly.
  ASSERT_NE(GetTempPathA(sizeof temp, temp), 0u);
  const std::string folder =
      std::string(temp) + "vrq startup program " + std::to_string(GetCurrentProcessId());
  // The blank in the file name gives the long path a space, so only its short form can be stored
  // without quotes.
  const std::string program = folder + "\\ravix display.exe";
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  // CREATE_NEW makes an empty file; it is never run and only has to exist.
  HANDLE file = CreateFileA(program.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  const std::string name = "vrq test startup " + std::to_string(GetCurrentProcessId());
  // Its destructor runs on every exit from the test, including a failed ASSERT, and removes the
  // entry from both lists, then the file, then the folder, which can be removed only once it is
  // empty.
  struct Restore {
    std::string name, program, folder;
    ~Restore() {
      for (const char* key : {kRunKey, kRunOnceKey}) {
        RegKey open;
        if (open.Open(HKEY_CURRENT_USER, key, KEY_SET_VALUE) == ERROR_SUCCESS)
          RegDeleteValueA(open.get(), name.c_str());
      }
      DeleteFileA(program.c_str());
      RemoveDirectoryA(folder.c_str());
    }
  } restore{name, program, folder};
  char short_form[MAX_PATH];
  ASSERT_NE(GetShortPathNameA(program.c_str(), short_form, sizeof short_form), 0u);
  // The entry is one program and its arguments only when the path has no blank in it.
  ASSERT_EQ(std::string(short_form).find(' '), std::string::npos) << short_form;

  // With false the entry goes to the Run list, not RunOnce, and with the final true it is logged;
  // the stored value is the short path, a blank and the arguments.
  EXPECT_EQ(CreateStartupEntry(log_, HKEY_CURRENT_USER, name, program, "/hidden", false, true),
            0u);
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kRunKey, name.c_str()),
            std::string(short_form) + " /hidden");
  // With null arguments the value is the short path alone, with no trailing blank, and this time
  // it goes to RunOnce.
  EXPECT_EQ(CreateStartupEntry(log_, HKEY_CURRENT_USER, name, program, nullptr, true, false), 0u);
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kRunOnceKey, name.c_str()), short_form);

  // A program that is not there gets no entry, and the log says why.
  SetupLog missing;
  const std::string gone = folder + "\\not there.exe";
  const std::string other = name + " missing";
  // A missing program still returns 0; only the lvl::min line in the log records why no entry was
  // made.
  EXPECT_EQ(CreateStartupEntry(missing, HKEY_CURRENT_USER, other, gone, nullptr, false, true), 0u);
  EXPECT_FALSE(KeyOrValueExists(HKEY_CURRENT_USER, kRunKey, other.c_str()));
  EXPECT_TRUE(Logged(missing, lvl::min, "File not exist, cannot create startup for:" + gone));
}

TEST_F(RegistryHelpers, DeleteStartupEntryRemovesOneEntryOfOneList) {
  const std::string name = "vrq test startup " + std::to_string(GetCurrentProcessId());
  struct Restore {
    std::string name;
    ~Restore() {
      for (const char* key : {kRunKey, kRunOnceKey}) {
        RegKey open;
        if (open.Open(HKEY_CURRENT_USER, key, KEY_SET_VALUE) == ERROR_SUCCESS)
          RegDeleteValueA(open.get(), name.c_str());
      }
    }
  } restore{name};
  // A program that does nothing: a restart carries out RunOnce.
  const std::string command = "C:\\windows\\system32\\cmd.exe /c exit";
  // Both lists get the same entry, written directly with SetRegString, so this test does not rely
  // on CreateStartupEntry.
  ASSERT_EQ(SetRegString(log_, HKEY_CURRENT_USER, kRunKey, name.c_str(), command, false), 0u);
  ASSERT_EQ(SetRegString(log_, HKEY_CURRENT_USER, kRunOnceKey, name.c_str(), command, false), 0u);

  // The last argument picks the list: false removes only the Run entry and leaves the RunOnce one.
  EXPECT_EQ(DeleteStartupEntry(log_, HKEY_CURRENT_USER, name, false), 0u);
  EXPECT_FALSE(KeyOrValueExists(HKEY_CURRENT_USER, kRunKey, name.c_str()));
  EXPECT_TRUE(KeyOrValueExists(HKEY_CURRENT_USER, kRunOnceKey, name.c_str()));
  // The removal is logged at lvl::vrb with the Run key's path and the value name.
  EXPECT_TRUE(Logged(log_, lvl::vrb,
                     "Deleted registry value: " + std::string(kRunKey) + "\\" + name));

  EXPECT_EQ(DeleteStartupEntry(log_, HKEY_CURRENT_USER, name, true), 0u);
  EXPECT_FALSE(KeyOrValueExists(HKEY_CURRENT_USER, kRunOnceKey, name.c_str()));

  // Gone already: nothing to do, nothing failed.
  SetupLog again;
  // Removing an entry that is already gone returns 0 and logs nothing, so removing it twice does
  // no harm.
  EXPECT_EQ(DeleteStartupEntry(again, HKEY_CURRENT_USER, name, true), 0u);
  EXPECT_TRUE(again.entries().empty());
}

}  // namespace
}  // namespace vrq
