// The installer a user downloads, run as a user runs it: the installer program with a payload
// appended, a stand-in where the setup engine is (it records its command line, working folder
// and the files there, and ends with the code it is told). The engine starts on the unpacked
// folder with the installer's own arguments after "/sfxstorage FOLDER", its code comes back,
// and the folder is gone; a damaged installer, an engine the publisher did not sign and a
// temporary folder that cannot take the files start nothing.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "publisher/dsa_sign.h"
#include "publisher/installer_builder.h"
#include "signature/installer_payload.h"
#include "tests/native/demo_key.h"
#include "tests/native/temp_folder.h"
#include "tests/win/process_runner.h"

namespace vrq {
namespace {

using test::JoinArguments;
using test::ProgramFolder;
using test::ReadWholeFile;
using test::RunProgram;
using test::TempFolder;
using test::WriteWholeFile;

// The installer gives these codes when it refuses to start the engine; each failure test expects
// exactly one of them.
constexpr DWORD kInstallerDamaged = 0x2000FF01;
constexpr DWORD kEngineNotSigned = 0x2000FF02;
constexpr DWORD kCannotUnpack = 0x2000FF03;
// The bound for one installer run; a longer run is reported through timed_out, and the expectation
// in Run flags it.
constexpr DWORD kRunTimeoutMs = 60000;

// Reads a program built beside the tests as raw bytes; installers and engines are assembled from
// these.
std::vector<uint8_t> ProgramBytes(const char* name) {
  const std::string text = ReadWholeFile(ProgramFolder() + "\\" + name);
  return {text.begin(), text.end()};
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The engine program with a trailer appended by AppendTrailerToBytes under key. Given OtherKey, it
// yields an engine whose trailer the installer refuses.
std::vector<uint8_t> SignedEngine(const DsaPrivateKey& key) {
  std::vector<uint8_t> engine = ProgramBytes("engine_stand_in.exe");
  AppendTrailerToBytes(&engine, key);
  return engine;
}

// A key whose private half does not belong to the public key the programs carry.
DsaPrivateKey OtherKey() {
  DsaPrivateKey key = test::DemoKey();
  // One flipped bit in x is enough; every other part of the key stays the demo key's.
  key.x[19] ^= 0x01;
  return key;
}

// Splits on '\n' with getline. The marker the engine writes is read this way: its folder, its
// command line, then one file name per line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Gives names without "." and "..", in the order found. A missing folder and an empty one both
// give an empty result, so either satisfies the "left nothing behind" checks.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = found.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

class InstallerTest : public ::testing::Test {
 protected:
  // Each test has its own scratch folder. temp_ becomes the installer's TEMP and TMP, and marker_
  // is the file the engine writes, named to it through VRQ_STAND_IN_MARKER.
  InstallerTest() : temp_(scratch_.File("temp")), marker_(scratch_.File("engine.ran")) {
    CreateDirectoryA(temp_.c_str(), nullptr);
  }

  // The installer stub with the payload appended after it; flags go to BuildInstallerPayload
  // unchanged, e.g. kInstallerOffline. Every installer is written to the same setup.exe, so each
  // Write replaces the last.
  std::string Write(const std::vector<InstallerFile>& files, uint32_t flags) {
    std::vector<uint8_t> file = ProgramBytes("installer_stub.exe");
    const std::vector<uint8_t> payload = BuildInstallerPayload(files, flags);
    EXPECT_FALSE(payload.empty());
    file.insert(file.end(), payload.begin(), payload.end());
    return WriteInstaller(file);
  }
  std::string WriteInstaller(const std::vector<uint8_t>& bytes) {
    const std::string path = scratch_.File("setup.exe");
    EXPECT_TRUE(WriteWholeFile(path, std::string(bytes.begin(), bytes.end())));
    return path;
  }
  // The smallest payload: the signed engine under the name the installer starts
  // (setup_rx_pro.exe), and a servers.def holding only an empty [servers] section.
  std::vector<InstallerFile> WebFiles(const DsaPrivateKey& key = test::DemoKey()) {
    return {{"setup_rx_pro.exe", SignedEngine(key)}, {"servers.def", Bytes("[servers]\r\n")}};
  }

  // Points TEMP and TMP at temp, so the installer unpacks there. The exit code is returned as is,
  // whether it is the engine's code or one of the refusal codes.
  DWORD Run(const std::string& installer, const std::vector<std::string>& arguments,
            const std::string& temp) {
    const test::ProcessResult result = RunProgram(
        installer, arguments, {{"TEMP", temp}, {"TMP", temp}, {"VRQ_STAND_IN_MARKER", marker_}},
        kRunTimeoutMs);
    EXPECT_TRUE(result.started) << result.start_error;
    EXPECT_FALSE(result.timed_out);
    return result.exit_code;
  }
  DWORD Run(const std::string& installer, const std::vector<std::string>& arguments) {
    return Run(installer, arguments, temp_);
  }

  // True once the marker file exists. The case loop deletes it before each case, because it would
  // otherwise survive from an earlier run.
  bool EngineRan() const { return GetFileAttributesA(marker_.c_str()) != INVALID_FILE_ATTRIBUTES; }

  TempFolder scratch_;
  std::string temp_, marker_;
};

TEST_F(InstallerTest, TheEngineRunsOnTheUnpackedFolderWithTheInstallersArgumentsAndItsCodeComesBack) {
  struct Case {
    const char* name;
    bool offline;
    std::vector<std::string> arguments;
    DWORD code;
  };
  // The web case passes a path with spaces to show its quoting survives. "exit=" gives the
  // engine's code in hex, so "exit=2A" ends with 0x2A; with no arguments the code is 0.
  const std::vector<Case> cases = {
      {"web", false, {"/verysilent", "/lang", "ger", "/savelog", "C:\\a folder\\setup log.txt", "exit=2A"}, 0x2A},
      {"offline", true, {"-SILENT", "exit=20000019"}, 0x20000019},
      {"no arguments", false, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteFileA(marker_.c_str());
    std::vector<InstallerFile> files = WebFiles();
    if (c.offline) files.push_back({"rx_pro_core-1f2.vpu", Bytes("a full package")});
    const std::string installer = Write(files, c.offline ? kInstallerOffline : 0);
    EXPECT_EQ(Run(installer, c.arguments), c.code);
    ASSERT_TRUE(EngineRan());
    const std::vector<std::string> lines = Lines(ReadWholeFile(marker_));
    ASSERT_GE(lines.size(), 2u);
    // lines[0] is the folder the engine ran in, lines[1] its command line, and lines from index 2
    // on are the files it found there.
    const std::string& folder = lines[0];
    // A new folder of its own in the temporary folder, with every file of the payload.
    EXPECT_EQ(folder.rfind(temp_ + "\\vrqInst-", 0), 0u) << folder;
    std::vector<std::string> unpacked(lines.begin() + 2, lines.end());
    std::vector<std::string> expected;
    for (const InstallerFile& file : files) expected.push_back(file.name);
    std::sort(unpacked.begin(), unpacked.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(unpacked, expected);
    // The engine is quoted inside the unpacked folder, then "/sfxstorage" and the quoted folder,
    // "/sfx" only for an offline payload, and then the installer's own arguments. The offline case
    // thus expects …setup_rx_pro.exe" /sfxstorage "F" /sfx -SILENT exit=20000019.
    std::string command = "\"" + folder + "\\setup_rx_pro.exe\" /sfxstorage \"" + folder + "\"";
    if (c.offline) command += " /sfx";
    if (!c.arguments.empty()) command += " " + JoinArguments(c.arguments);
    EXPECT_EQ(lines[1], command);
    // The installer removes its unpacked folder once the engine has ended, leaving temp_ empty.
    EXPECT_TRUE(FolderEntries(temp_).empty()) << "left behind: " << FolderEntries(temp_)[0];
  }
}

TEST_F(InstallerTest, ADamagedInstallerSaysSoAndStartsNothing) {
  std::vector<uint8_t> whole = ProgramBytes("installer_stub.exe");
  const std::vector<uint8_t> payload = BuildInstallerPayload(WebFiles(), 0);
  whole.insert(whole.end(), payload.begin(), payload.end());
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* quiet;
  };
  // The four damaged forms: 10 bytes cut off the end, half the payload cut off, one byte flipped
  // halfway through the payload, and the stub with no payload. Each uses a different quiet switch
  // spelling, and every one is refused.
  std::vector<uint8_t> truncated(whole.begin(), whole.end() - 10);
  std::vector<uint8_t> cut_in_payload(whole.begin(), whole.end() - payload.size() / 2);
  std::vector<uint8_t> altered = whole;
  altered[whole.size() - payload.size() / 2] ^= 0x20;
  std::vector<uint8_t> bare = ProgramBytes("installer_stub.exe");
  for (const Case& c : {Case{"truncated trailer", truncated, "/verysilent"},
                        Case{"cut in the payload", cut_in_payload, "/silent"},
                        Case{"altered byte", altered, "-VERYSILENT"},
                        Case{"no payload at all", bare, "/verysilent"}}) {
    SCOPED_TRACE(c.name);
    const std::string installer = WriteInstaller(c.bytes);
    EXPECT_EQ(Run(installer, {c.quiet}), kInstallerDamaged);
    EXPECT_FALSE(EngineRan());
    // A damaged installer leaves no unpacked folder behind.
    EXPECT_TRUE(FolderEntries(temp_).empty());
  }
}

TEST_F(InstallerTest, AnEngineThePublisherDidNotSignIsNotStarted) {
  struct Case {
    const char* name;
    std::vector<uint8_t> engine;
  };
  // A trailer made with another key and no trailer at all both give kEngineNotSigned, and the
  // engine never runs.
  for (const Case& c : {Case{"another key", SignedEngine(OtherKey())},
                        Case{"no signature", ProgramBytes("engine_stand_in.exe")}}) {
    SCOPED_TRACE(c.name);
    const std::string installer =
        Write({{"setup_rx_pro.exe", c.engine}, {"servers.def", Bytes("[servers]\r\n")}}, 0);
    EXPECT_EQ(Run(installer, {"/verysilent"}), kEngineNotSigned);
    EXPECT_FALSE(EngineRan());
    EXPECT_TRUE(FolderEntries(temp_).empty()) << "left behind: " << FolderEntries(temp_)[0];
  }
}

TEST_F(InstallerTest, ATemporaryFolderThatCannotTakeTheFilesStartsNothing) {
  const std::string installer = Write(WebFiles(), 0);
  // missing lies two levels under a folder that does not exist, and a_file is a plain file
  // standing where a folder would be.
  const std::string missing = scratch_.File("no such folder\\below");
  const std::string a_file = scratch_.File("a file");
  ASSERT_TRUE(WriteWholeFile(a_file, "not a folder"));
  for (const std::string& temp : {missing, a_file}) {
    SCOPED_TRACE(temp);
    EXPECT_EQ(Run(installer, {"/verysilent"}, temp), kCannotUnpack);
    EXPECT_FALSE(EngineRan());
  }
  // The installer did not create the missing folder while trying to unpack.
  EXPECT_EQ(GetFileAttributesA(missing.c_str()), INVALID_FILE_ATTRIBUTES);
}

// The folder is made, the engine unpacked, and the next file cannot be written (its path is
// longer than the system takes): the folder goes again with what was already in it.
TEST_F(InstallerTest, AFileThatCannotBeWrittenHalfwayLeavesNoFolder) {
  // Nests 40-character folders until the path passes 190 characters. The unpacked folder's name,
  // sized on the assertion below, then fits, along with the engine and servers.def. Only the
  // 60-character file name pushes its path beyond 260 characters.
  std::string deep = temp_;
  while (deep.size() < 190) {
    deep += "\\" + std::string(40, 'd');
    ASSERT_TRUE(CreateDirectoryA(deep.c_str(), nullptr)) << GetLastError();
  }
  const std::string name(60, 'n');
  // Confirms the sum really exceeds 260 before running, so the failure comes from the path length.
  ASSERT_GT(deep.size() + std::string("\\vrqInst-0123456789abcdef\\").size() + name.size(), 260u);
  std::vector<InstallerFile> files = WebFiles();
  files.push_back({name, Bytes("a file for which the path is too long")});
  const std::string installer = Write(files, 0);
  EXPECT_EQ(Run(installer, {"/verysilent"}, deep), kCannotUnpack);
  EXPECT_FALSE(EngineRan());
  EXPECT_TRUE(FolderEntries(deep).empty()) << "left behind: " << FolderEntries(deep)[0];
}

// The publisher's installers of the product build's A with the real engine: the web one finds
// no installed product to check ("/checkupdate" needs one), the offline one reads its catalogue
// from the unpacked set ("/getvpus").
TEST_F(InstallerTest, TheRealEngineRunsFromThePublishersInstallers) {
  struct Case {
    InstallerKind kind;
    const char* operation;
    DWORD code;
    const char* source_line;
  };
  for (const Case& c : {Case{InstallerKind::kWeb, "/checkupdate", 0x20000019, "DldSrc set to inet"},
                        Case{InstallerKind::kOffline, "/getvpus", 0x20000000, "DldSrc set to sfx"}}) {
    SCOPED_TRACE(c.operation);
    InstallerRequest request;
    request.kind = c.kind;
    request.release_folder = std::string("Z:") + VRQ_RELEASE_DIR + "/A";
    request.output = scratch_.File("setup.exe");
    ASSERT_EQ(BuildInstaller(request, test::DemoKey()), "");
    // A log path with a space goes through /savelog. It is deleted first so the earlier case's log
    // cannot satisfy the checks.
    const std::string log = scratch_.File("setup log.txt");
    DeleteFileA(log.c_str());
    EXPECT_EQ(Run(request.output, {c.operation, "/verysilent", "/savelog", log}), c.code);
    const std::string text = ReadWholeFile(log);
    // The log must show a command line beginning with /sfxstorage and a vrqInst- folder in temp_:
    // the real engine ran from the installer's unpacked set.
    EXPECT_NE(text.find("Cmdline: /sfxstorage \"" + temp_ + "\\vrqInst-"), std::string::npos) << text;
    EXPECT_NE(text.find(c.source_line), std::string::npos) << text;
    EXPECT_TRUE(FolderEntries(temp_).empty()) << "left behind: " << FolderEntries(temp_)[0];
  }
}

}  // namespace
}  // namespace vrq
