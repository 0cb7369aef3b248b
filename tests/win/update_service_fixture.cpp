/*
 * Installs the update service from copies in its own temporary folder for each test, starts it and
 * waits until it runs, then stops and deletes it in TearDown. Request and Reply build the bytes
 * the service reads and writes; Ask sends one request per connection and returns the reply. A
 * started child's marker file is read or polled for. PressOkOnBox walks the window stations and
 * desktops this process can open to dismiss a dialog. Stop, SettledState and Copy act on service_
 * and folder_, so SetUp must have succeeded first.
 */
#include "tests/win/update_service_fixture.h"

#include <cstdio>
#include <cstdlib>

#include "publisher/dsa_sign.h"
#include "system/handles.h"
#include "tests/native/demo_key.h"
#include "tests/win/process_runner.h"
#include "tests/win/update_service_pipe.h"

namespace vrq {
namespace test {
namespace {

const char kService[] = "vrqUpdSv";

// Every pending state counts as passing; SettledState polls until the state is none of these.
bool IsPending(DWORD state) {
  return state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING ||
         state == SERVICE_CONTINUE_PENDING || state == SERVICE_PAUSE_PENDING;
}

// Shared by the three callbacks through LPARAM; once pressed is set, each returns FALSE, which
// ends every enclosing enumeration too.
struct BoxSearch {
  const std::string* caption;
  bool pressed = false;
};

BOOL CALLBACK OnWindow(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<BoxSearch*>(parameter);
  char text[256] = "", type[16] = "";
  GetWindowTextA(window, text, sizeof text);
  GetClassNameA(window, type, sizeof type);
  // #32770 is the class of standard dialogs such as message boxes; posting IDOK presses OK without
  // waiting for the box's own thread.
  if (*search->caption == text && std::string(type) == "#32770" &&
      PostMessageA(window, WM_COMMAND, IDOK, 0))
    search->pressed = true;
  return !search->pressed;
}

BOOL CALLBACK OnDesktop(LPSTR name, LPARAM parameter) {
  HDESK desktop = OpenDesktopA(name, 0, FALSE, DESKTOP_READOBJECTS | DESKTOP_ENUMERATE);
  // A desktop this process may not open is skipped, and the search goes on.
  if (!desktop) return TRUE;
  EnumDesktopWindows(desktop, OnWindow, parameter);
  CloseDesktop(desktop);
  return !reinterpret_cast<BoxSearch*>(parameter)->pressed;
}

// Desktops are opened on the process's own window station: it is switched for the search.
BOOL CALLBACK OnStation(LPSTR name, LPARAM parameter) {
  HWINSTA station = OpenWindowStationA(name, FALSE, WINSTA_ENUMDESKTOPS);
  if (!station) return TRUE;
  HWINSTA own = GetProcessWindowStation();
  // If the switch fails the station is skipped; if it succeeds, the process's own station is
  // restored before this one is closed.
  if (SetProcessWindowStation(station)) {
    EnumDesktopsA(station, OnDesktop, parameter);
    SetProcessWindowStation(own);
  }
  CloseWindowStation(station);
  return !reinterpret_cast<BoxSearch*>(parameter)->pressed;
}

}  // namespace

bool PressOkOnBox(const std::string& caption) {
  BoxSearch search{&caption};
  EnumWindowStationsA(OnStation, reinterpret_cast<LPARAM>(&search));
  return search.pressed;
}

// For Reply(0, 4): "00000000" and a zero fill text[0..8], "00000004" and a zero fill text[9..17],
// text[18] is set to zero, and all 19 bytes are kept.
std::string Reply(DWORD result, DWORD value) {
  char text[20];
  std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(result));
  std::snprintf(text + 9, sizeof text - 9, "%08lX", static_cast<unsigned long>(value));
  text[18] = '\0';
  return std::string(text, 19);
}

std::string Request(const std::string& path, const std::string& arguments,
                    const std::string& session) {
  // Appending '\0' puts a real zero byte into the string, so Request("a", "b") is the five bytes
  // "a", zero, "b", zero, zero.
  return path + '\0' + arguments + '\0' + session + '\0';
}

std::string Ask(const std::string& message) {
  DWORD error = 0;
  ScopedHandle pipe = OpenUpdateServicePipe(&error);
  if (!pipe) {
    ADD_FAILURE() << "cannot open the service's pipe: error " << error;
    return std::string();
  }
  DWORD written = 0;
  if (!WriteFile(pipe.get(), message.data(), static_cast<DWORD>(message.size()), &written,
                 nullptr) ||
      written != message.size()) {
    ADD_FAILURE() << "cannot write the request: error " << GetLastError();
    return std::string();
  }
  // 64 bytes hold a 19-byte reply; a longer message makes ReadFile fail with ERROR_MORE_DATA,
  // which the check below reports.
  char reply[64];
  DWORD read = 0;
  if (!ReadFile(pipe.get(), reply, sizeof reply, &read, nullptr)) {
    error = GetLastError();
    // A connection closed without a reply gives an empty string; any other read error also fails
    // the test.
    EXPECT_TRUE(error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED) << error;
    return std::string();
  }
  return std::string(reply, read);
}

Marker ReadMarker(const std::string& program) {
  Marker marker;
  const std::string path = program + ".ran";
  if (!PathExists(path)) return marker;
  const std::string text = ReadWholeFile(path);
  const size_t line_end = text.find('\n');
  marker.exists = true;
  // With no newline the whole text is read as the pid, and command_line stays empty.
  marker.pid = std::strtoul(text.substr(0, line_end).c_str(), nullptr, 10);
  if (line_end != std::string::npos) marker.command_line = text.substr(line_end + 1);
  return marker;
}

Marker AwaitMarker(const std::string& program) {
  // 1500 tries 20 ms apart make the 30 s limit; on time-out a Marker with exists false is
  // returned.
  for (int i = 0; i < 1500; ++i) {
    Marker marker = ReadMarker(program);
    if (marker.exists) return marker;
    Sleep(20);
  }
  return Marker();
}

void EndProcess(DWORD pid) {
  ScopedHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
  if (!process) return;  // ended already
  TerminateProcess(process.get(), 1);
  // TerminateProcess does not wait for the process to end, so this wait of up to 10 s does.
  WaitForSingleObject(process.get(), 10000);
}

void UpdateServiceTest::SetUp() {
  manager_.reset(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  ASSERT_TRUE(manager_) << GetLastError();
  // Installed as the product installs it: in a folder of its own, which only administrators may
  // change, where the programs it starts lie too.
  for (const char* file : {"vrqUpdSv.exe", "vrqCmnS.dll"})
    ASSERT_TRUE(CopyFileA((ProgramFolder() + "\\" + file).c_str(), folder_.File(file).c_str(), FALSE))
        << file << ": " << GetLastError();
  // Quoted so that a space in the folder's path does not split the service's command line.
  const std::string binary = "\"" + folder_.File("vrqUpdSv.exe") + "\"";
  service_.reset(CreateServiceA(manager_.get(), kService, kService, SERVICE_ALL_ACCESS,
                                SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                SERVICE_ERROR_NORMAL, binary.c_str(), nullptr, nullptr, nullptr,
                                nullptr, nullptr));
  ASSERT_TRUE(service_) << GetLastError();
  ASSERT_TRUE(StartServiceA(service_.get(), 0, nullptr)) << GetLastError();
  ASSERT_EQ(SettledState(), static_cast<DWORD>(SERVICE_RUNNING));
  child_ = Copy("service_child.exe", "child.exe");
}

void UpdateServiceTest::TearDown() {
  if (service_) {
    // A test may leave the service stopped; deleting it frees the name for the next test's SetUp.
    if (SettledState() != SERVICE_STOPPED) {
      EXPECT_TRUE(Stop());
    }
    EXPECT_TRUE(DeleteService(service_.get())) << GetLastError();
    service_.reset();
  }
}

std::string UpdateServiceTest::Copy(const std::string& program, const std::string& name,
                                    bool signed_copy) {
  return CopyTo(folder_, program, name, signed_copy);
}

std::string UpdateServiceTest::CopyTo(const TempFolder& folder, const std::string& program,
                                      const std::string& name, bool signed_copy) {
  const std::string copy = folder.File(name);
  EXPECT_TRUE(CopyFileA((ProgramFolder() + "\\" + program).c_str(), copy.c_str(), FALSE))
      << GetLastError();
  // AppendTrailer's empty result is taken as success; failures are only recorded, so the path is
  // returned either way.
  if (signed_copy) {
    EXPECT_EQ(AppendTrailer(copy, DemoKey()), "");
  }
  return copy;
}

DWORD UpdateServiceTest::SettledState() {
  SERVICE_STATUS status = {};
  for (int i = 0; i < 1000; ++i) {
    if (!QueryServiceStatus(service_.get(), &status)) {
      ADD_FAILURE() << "QueryServiceStatus: error " << GetLastError();
      return 0;
    }
    // 1000 polls 20 ms apart make about 20 s; still pending after that, the pending state is
    // returned, and a failed query returns 0, which is no service state.
    if (!IsPending(status.dwCurrentState)) return status.dwCurrentState;
    Sleep(20);
  }
  return status.dwCurrentState;
}

bool UpdateServiceTest::Stop() {
  SERVICE_STATUS status = {};
  if (!ControlService(service_.get(), SERVICE_CONTROL_STOP, &status)) {
    ADD_FAILURE() << "ControlService: error " << GetLastError();
    return false;
  }
  // ControlService returns once the request is sent; SettledState waits out STOP_PENDING. A
  // refused control fails the test and returns false.
  return SettledState() == SERVICE_STOPPED;
}

}  // namespace test
}  // namespace vrq
