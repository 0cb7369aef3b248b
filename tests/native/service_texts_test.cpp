// The texts a service is installed with: the quoted program path, the dependency list and the
// account's full name.
#include "system/service_texts.h"

#include <gtest/gtest.h>

#include <string>

namespace vrq {
namespace {

using namespace std::string_literals;

TEST(ServiceTexts, ProgramPathIsQuotedUpToItsExeAndArgumentsStayOutside) {
  const struct {
    const char* program;
    const char* command;
  } kCases[] = {
      {"C:\\Program Files\\Ravix\\vrqUpdSv.exe", "\"C:\\Program Files\\Ravix\\vrqUpdSv.exe\""},
      {"C:\\Program Files\\Ravix\\vrqUpdSv.exe -service -log 2",
       "\"C:\\Program Files\\Ravix\\vrqUpdSv.exe\" -service -log 2"},
      // Already quoted: the caller has placed the quotes.
      {"\"C:\\Program Files\\a.exe\" -x", "\"C:\\Program Files\\a.exe\" -x"},
      {"\"C:\\odd path", "\"C:\\odd path"},
      // Only the program's ".exe" closes the quote; one in an argument stays an argument.
      {"C:\\a.exe C:\\b.exe", "\"C:\\a.exe\" C:\\b.exe"},
      // A short path is upper case. Left unclosed, the quote would take the arguments into the
      // program's name, and the service would not start.
      {"C:\\PROGRA~1\\RAVIX\\VRQUPDSV.EXE -service",
       "\"C:\\PROGRA~1\\RAVIX\\VRQUPDSV.EXE\" -service"},
      {"C:\\My Programs\\Ravix.Exe -x", "\"C:\\My Programs\\Ravix.Exe\" -x"},
      // ".exe" inside a folder name does not end the program.
      {"C:\\x.exedir\\s.exe", "\"C:\\x.exedir\\s.exe\""},
      // Without ".exe" the whole text is the program.
      {"C:\\Ravix\\service.bin", "\"C:\\Ravix\\service.bin\""},
      {"", "\"\""},
  };
  for (const auto& c : kCases) EXPECT_EQ(QuotedServiceCommand(c.program), c.command) << c.program;
}

TEST(ServiceTexts, DependenciesBecomeAListEndedByTwoZeros) {
  const std::string long_name(300, 'x');
  const struct {
    std::string dependencies;
    std::string list;
  } kCases[] = {
      {"", "\0\0"s},
      {"Tcpip", "Tcpip\0\0"s},
      {"Tcpip;RpcSs;+NetBIOSGroup", "Tcpip\0RpcSs\0+NetBIOSGroup\0\0"s},
      {"Tcpip;", "Tcpip\0\0\0"s},
      // An empty name ends the list where the service manager reads it.
      {"A;;B", "A\0\0B\0\0"s},
      // Cut to the engine's buffer, still ended by two zeros.
      {long_name, long_name.substr(0, kMaxServiceDependencyChars) + "\0\0"s},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(ServiceDependencyList(c.dependencies), c.list) << c.dependencies;
}

TEST(ServiceTexts, AccountWithoutBackslashBelongsToThisComputer) {
  const struct {
    const char* account;
    const char* qualified;
  } kCases[] = {
      {"ravix", "HOST\\ravix"},
      {"DOMAIN\\ravix", "DOMAIN\\ravix"},
      {".\\ravix", ".\\ravix"},
      {"ravix@domain.example", "HOST\\ravix@domain.example"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(QualifiedServiceAccount(c.account, "HOST"), c.qualified) << c.account;
}

}  // namespace
}  // namespace vrq
