// The update service installed in this Wine machine's service manager for one test, a pipe
// client that sends raw requests, and signed copies of the programs it is asked to start.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "system/handles.h"
#include "tests/native/temp_folder.h"

namespace vrq {
namespace test {

// The 19 bytes of a reply: "%08X", zero, "%08X", two zeros.
std::string Reply(DWORD result, DWORD value);

// One request on "\\.\pipe\vrqUpdSv" as raw bytes (message mode); the reply read back whole,
// or empty when the service closed the connection without one. A pipe that cannot be opened or
// written fails the test.
std::string Ask(const std::string& message);

// The request "path, arguments, session", each zero-terminated.
std::string Request(const std::string& path, const std::string& arguments,
                    const std::string& session = "");

// What service_child.exe left beside itself: its process id and its command line as received.
struct Marker {
  bool exists = false;
  DWORD pid = 0;
  std::string command_line;
};
Marker ReadMarker(const std::string& program);
// Waits (up to 30 s) for the marker of a program that runs on.
Marker AwaitMarker(const std::string& program);
void EndProcess(DWORD pid);

// Answers OK to a message box with this caption on any desktop of any window station this
// process may open (a program the service starts shows its boxes on the desktop it was given);
// false when there is none.
bool PressOkOnBox(const std::string& caption);

class UpdateServiceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A copy of a program of this tree under `name` in the service's folder, with the demo key's
  // binary trailer appended unless `signed_copy` is false.
  std::string Copy(const std::string& program, const std::string& name, bool signed_copy = true);
  // The same in another folder.
  std::string CopyTo(const TempFolder& folder, const std::string& program, const std::string& name,
                     bool signed_copy = true);
  // The service's state once it leaves its pending states (waiting up to 20 s).
  DWORD SettledState();
  // Asks the service manager to stop the service; true once it is stopped.
  bool Stop();

  TempFolder folder_;  // the service's own folder
  TempFolder caller_;  // a folder of the caller's, outside the service's
  ScopedServiceHandle manager_, service_;
  std::string child_;  // a signed copy of service_child.exe
};

}  // namespace test
}  // namespace vrq
