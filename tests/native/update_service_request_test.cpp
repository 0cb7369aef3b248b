// The update service's pipe messages and the command line it builds, byte for byte.
#include "base/path_join.h"
#include "service/pipe_request.h"

#include <gtest/gtest.h>

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/command_line.h"

namespace vrq {
namespace {

// A request as the service reads it: the message in a zero-filled buffer of 32768 bytes.
PipeRequest Read(const std::string& message) {
  std::vector<char> buffer(kPipeBufferBytes, '\0');
  std::memcpy(buffer.data(), message.data(), std::min(message.size(), kPipeRequestMaxBytes));
  return ParsePipeRequest(buffer.data());
}

TEST(UpdateServiceRequest, FieldsAndTheirDefaults) {
  struct Case {
    std::string message;
    const char* program;
    const char* arguments;
    uint32_t session;
  };
  const Case kCases[] = {
      {std::string("C:\\p\\setup.exe\0\"x\" /update\0" "3\0", 29), "C:\\p\\setup.exe", "\"x\" /update", 3},
      {std::string("C:\\a.exe\0", 9), "C:\\a.exe", "", 0},       // the path alone
      {"C:\\a.exe", "C:\\a.exe", "", 0},                         // not even its terminator
      {std::string("a\0b\0" "2x\0", 7), "a", "b", 2},            // atoi reads up to the first non-digit
      {std::string("a\0b\0  -1\0", 9), "a", "b", 0xFFFFFFFFu},
      {std::string("a\0b\0x7\0", 7), "a", "b", 0},
      {std::string("a\0b\0" "99999999999\0", 16), "a", "b", 0x7FFFFFFFu},  // clamped, never wrapped
      {std::string("\0b\0" "1\0", 5), "", "b", 1},
  };
  for (const Case& c : kCases) {
    const PipeRequest request = Read(c.message);
    EXPECT_EQ(request.program, c.program);
    EXPECT_EQ(request.arguments, c.arguments);
    EXPECT_EQ(request.session, c.session) << c.program;
  }
}

TEST(UpdateServiceRequest, AFullBufferWithoutTerminatorsStaysInside) {
  // 32767 bytes with no zero byte: the buffer's own last byte ends the path, and the fields
  // after it are empty rather than read from beyond the buffer.
  const PipeRequest request = Read(std::string(kPipeRequestMaxBytes, 'A'));
  EXPECT_EQ(request.program.size(), kPipeRequestMaxBytes);
  EXPECT_EQ(request.arguments, "");
  EXPECT_EQ(request.session, 0u);
  // A path whose terminator is the message's last byte leaves arguments to the buffer's end.
  std::string message(kPipeRequestMaxBytes - 1, 'B');
  message += '\0';
  EXPECT_EQ(Read(message).arguments, "");
}

TEST(UpdateServiceRequest, ReplyIsNineteenBytesOfUpperCaseHex) {
  EXPECT_EQ(FormatPipeReply(0, 0x20000010), std::string("00000000\0" "20000010\0\0", 19));
  EXPECT_EQ(FormatPipeReply(1, 0xFFFFFFFF), std::string("00000001\0" "FFFFFFFF\0\0", 19));
  EXPECT_EQ(FormatPipeReply(2, 0xabcdef), std::string("00000002\0" "00ABCDEF\0\0", 19));
}

// The SYSTEM account too: a window it showed on a user's desktop would be that user's way in.
TEST(UpdateServiceCommandLine, ArgumentsAreCutAt992AndAlwaysGoVerySilent) {
  struct Case {
    std::string arguments;
    std::string command_line;
  };
  const Case kCases[] = {
      {std::string(1500, 'a'), std::string(992, 'a') + " /verysilent"},
      {std::string(992, 'b'), std::string(992, 'b') + " /verysilent"},
      {std::string(993, 'c'), std::string(992, 'c') + " /verysilent"},
      {"\"C:\\p\\setup.exe\" /update", "\"C:\\p\\setup.exe\" /update /verysilent"},
      {"", " /verysilent"},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(BuildSetupCommandLine(c.arguments), c.command_line) << c.arguments.size();
}

TEST(UpdateServiceCommandLine, RefusedSwitchesInEveryFormTheEngineReads) {
  struct Case {
    const char* command_line;
    const char* refused;  // null: runs
  };
  const Case kCases[] = {
      {"\"C:\\setup.exe\" /update /savelog C:\\x.log", "/savelog"},
      {"x -SaveLog y", "/savelog"},
      {"x \"/DESTPATH\" C:\\evil", "/destpath"},
      {"x /srcpath", "/srcpath"},                 // at the end, without a value
      {"x\t/sfxstorage\tC:\\s", "/sfxstorage"},
      {"x /UpdSvcUser admin /updsvcpwd secret", "/updsvcuser"},
      {"x -updsvcpwd secret", "/updsvcpwd"},
      {"\"a\"/savelog b", "/savelog"},           // an argument begins right after a closing quote
      {"/destpath C:\\x", "/destpath"},          // even as the token the run time skips
      {"a\xE9/savelog b", "/savelog"},           // a run time may take 0xE9 for a blank
      // Look-alikes the engine does not take for those switches.
      {"x /savelogs y", nullptr},
      {"x C:\\dir\\savelog.txt", nullptr},
      {"x /update /verysilent /lang ger", nullptr},
      {"x a/savelog", nullptr},
      {"x /destpathX", nullptr},
      {"", nullptr},
  };
  for (const Case& c : kCases) {
    const char* found = FindRefusedSwitch(c.command_line);
    if (c.refused)
      EXPECT_STREQ(found, c.refused) << c.command_line;
    else
      EXPECT_EQ(found, nullptr) << c.command_line;
  }
}

TEST(UpdateServiceCommandLine, EveryRefusedSwitchTheEngineWouldApplyIsFound) {
  // Whatever the engine's own splitter makes a refused switch of, the check finds too.
  const char* const kLines[] = {
      "\"p\" /SAVELOG a", "p \"-srcpath\" b", "p \x01/sfxstorage\x01" "c", "p \"\"/destpath",
      "p /lang x -UPDSVCUSER", "p\t\"/updsvcpwd\"x",
  };
  for (const char* line : kLines) {
    bool engine_sees_one = false;
    for (const std::string& argument : SplitCommandLine(line)) {
      const std::string normalised = NormaliseSwitch(argument);
      for (const char* name : {"/savelog", "/srcpath", "/sfxstorage", "/destpath", "/updsvcuser",
                               "/updsvcpwd"})
        if (strcasecmp(normalised.c_str(), name) == 0) engine_sees_one = true;
    }
    EXPECT_TRUE(engine_sees_one) << line;
    EXPECT_NE(FindRefusedSwitch(line), nullptr) << line;
  }
}

TEST(UpdateServiceCommandLine, ACutNeverMakesARefusedSwitchThatIsNotChecked) {
  // "/savelogX" is harmless, but cut after its 'g' by the 992-character limit it becomes the
  // switch, followed by " /verysilent" as its value: the check must see the built line.
  const std::string arguments = std::string(983, 'a') + " /savelogX more";
  const std::string line = BuildSetupCommandLine(arguments);
  EXPECT_EQ(FindRefusedSwitch(arguments), nullptr);
  ASSERT_EQ(line, std::string(983, 'a') + " /savelog /verysilent");
  EXPECT_STREQ(FindRefusedSwitch(line), "/savelog");
}

TEST(UpdateServiceProgramLocation, OnlyBelowTheServicesFolder) {
  struct Case {
    const char* path;
    const char* folder;
    bool below;
  };
  const Case kCases[] = {
      {"C:\\Program Files\\Ravix4\\Setup\\setup_rx_pro.exe", "C:\\Program Files\\Ravix4", true},
      {"c:\\PROGRAM FILES\\ravix4\\setup_rx_pro.exe", "C:\\Program Files\\Ravix4", true},
      {"C:\\Program Files\\Ravix4x\\setup_rx_pro.exe", "C:\\Program Files\\Ravix4", false},
      {"C:\\Program Files\\Ravix", "C:\\Program Files\\Ravix4", false},
      {"C:\\Program Files\\Ravix4", "C:\\Program Files\\Ravix4", false},   // the folder itself
      {"C:\\Program Files\\Ravix4\\", "C:\\Program Files\\Ravix4", false},
      {"D:\\Program Files\\Ravix4\\x.exe", "C:\\Program Files\\Ravix4", false},
      {"\\\\?\\C:\\Program Files\\Ravix4\\x.exe", "C:\\Program Files\\Ravix4", false},
      {"C:\\x.exe", "C:\\", true},                                               // a drive's root
      {"C:\\x.exe", "", false},
  };
  for (const Case& c : kCases) EXPECT_EQ(IsPathBelowFolder(c.path, c.folder), c.below) << c.path;
}

TEST(UpdateServiceProgramLocation, TheServicesFolderKeepsADrivesRoot) {
  const struct {
    const char* program;
    const char* folder;
  } kCases[] = {
      {"C:\\Program Files\\Ravix4\\vrqUpdSv.exe", "C:\\Program Files\\Ravix4"},
      {"C:\\vrqUpdSv.exe", "C:\\"},  // "C:" would be the drive's current folder
      {"\\\\server\\share\\vrqUpdSv.exe", "\\\\server\\share"},
      {"vrqUpdSv.exe", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(FolderOfPath(c.program), c.folder) << c.program;
  EXPECT_TRUE(
      IsPathBelowFolder("C:\\Setup\\setup_rx_pro.exe", FolderOfPath("C:\\vrqUpdSv.exe")));
}

TEST(UpdateServiceProgramLocation, DoubleByteCharactersMatchOnlyAsTheyStand) {
  // 0x81 leads a double-byte character; its second byte may be 0x5C or a letter.
  auto lead = [](unsigned char c) { return c == 0x81; };
  // A folder ending in a character whose second half is 0x5C has no separator yet.
  EXPECT_FALSE(IsPathBelowFolder("C:\\A\x81\\B\\x.exe", "C:\\A\x81\\", lead));
  EXPECT_TRUE(IsPathBelowFolder("C:\\A\x81\\\\x.exe", "C:\\A\x81\\", lead));
  // The second half is no letter: 'a' and 'A' there are two characters.
  EXPECT_FALSE(IsPathBelowFolder("C:\\\x81" "A\\x.exe", "C:\\\x81" "a", lead));
  EXPECT_TRUE(IsPathBelowFolder("C:\\\x81" "a\\x.exe", "C:\\\x81" "a", lead));
}

}  // namespace
}  // namespace vrq
