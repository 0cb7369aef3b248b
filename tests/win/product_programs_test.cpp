// The programs that stand in for the product's services, helpers and libraries do what the setup
// engine and the resident protection expect of them: the services start and stop through the
// service manager, the copiers copy, the registration helper calls DllRegisterServer, and the
// libraries answer their exports.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "system/handles.h"
#include "tests/native/temp_folder.h"
#include "tests/win/process_runner.h"

namespace vrq {
namespace {

using test::ProgramFolder;
using test::RunProgram;

// Joins the program folder and the given file name with a backslash, giving the full path of the
// program under test.
std::string Program(const char* name) { return ProgramFolder() + "\\" + name; }

// A service made for one test and deleted again on every way out.
struct TestService {
  // Registers a demand-start, own-process service whose key and display name are both `name`. If
  // CreateServiceA fails, the handle stays null and the caller asserts on it.
  TestService(SC_HANDLE manager, const std::string& name, const std::string& command)
      : handle(CreateServiceA(manager, name.c_str(), name.c_str(), SERVICE_ALL_ACCESS,
                              SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                              command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr)) {}
  // DeleteService runs in the destructor body, so it happens before the member handle is closed.
  // Member destructors always run after the body.
  ~TestService() {
    if (handle) DeleteService(handle.get());
  }
  ScopedServiceHandle handle;
};

// Polls at most 200 times, 50 ms apart, so it gives up after about ten seconds. A failed query
// returns false at once. `status` keeps the last state read, which the callers print on failure.
bool WaitForState(SC_HANDLE service, DWORD state, SERVICE_STATUS* status) {
  for (int i = 0; i < 200; ++i) {
    if (!QueryServiceStatus(service, status)) return false;
    if (status->dwCurrentState == state) return true;
    Sleep(50);
  }
  return false;
}

// Each case registers the program as a service, starts it, waits until it runs, stops it and
// expects a zero exit code.
TEST(ProductPrograms, ServicesStartAndStopThroughTheServiceManager) {
  ScopedServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  ASSERT_TRUE(manager) << GetLastError();
  struct Case {
    const char* program;
    const char* arguments;  // as the setup engine registers it
  };
  // The arguments begin with a space because they are appended directly after the quoted program
  // path.
  for (const Case& c : {Case{"rxhServ.exe", ""}, Case{"vrqUpdSv.exe", ""},
                        Case{"rxhMaiSv.exe", " /service"}}) {
    SCOPED_TRACE(c.program);
    // The prefix plus the program name gives each case a service of its own. The quotes keep a
    // path containing spaces as one command-line token.
    TestService service(manager.get(), std::string("vrqTest ") + c.program,
                        "\"" + Program(c.program) + "\"" + c.arguments);
    ASSERT_TRUE(service.handle) << GetLastError();
    ASSERT_TRUE(StartServiceA(service.handle.get(), 0, nullptr)) << GetLastError();
    SERVICE_STATUS status = {};
    EXPECT_TRUE(WaitForState(service.handle.get(), SERVICE_RUNNING, &status)) << status.dwCurrentState;
    // The status read while running must say that stop requests are accepted, because the next
    // step sends one.
    EXPECT_TRUE(status.dwControlsAccepted & SERVICE_ACCEPT_STOP);
    EXPECT_TRUE(ControlService(service.handle.get(), SERVICE_CONTROL_STOP, &status)) << GetLastError();
    EXPECT_TRUE(WaitForState(service.handle.get(), SERVICE_STOPPED, &status)) << status.dwCurrentState;
    // A zero dwWin32ExitCode means the service reported no error as it stopped.
    EXPECT_EQ(status.dwWin32ExitCode, 0u);
  }
}

TEST(ProductPrograms, CopiersCopyTheFirstPathOntoTheSecond) {
  test::TempFolder folder;
  const std::string source = folder.File("driver.sys"), target = folder.File("copied.sys");
  // The explicit length 19 keeps the embedded NUL, the bytes 0x01 and 0xFF and the literal's
  // closing NUL. This checks that binary content is copied byte for byte.
  const std::string content("stand-in driver\0\x01\xff", 19);
  test::WriteWholeFile(source, content);
  for (const char* copier : {"copyx64.exe", "copyia64.exe"}) {
    SCOPED_TRACE(copier);
    // The target is rewritten with other content before each copier runs. A copier that left an
    // existing file alone would then fail the check, and one copier's output cannot satisfy the
    // next copier's check.
    test::WriteWholeFile(target, "older");
    test::ProcessResult result = RunProgram(Program(copier), {source, target});
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exit_code, 0u);
    EXPECT_EQ(test::ReadWholeFile(target), content);

    // A missing source must end with ERROR_FILE_NOT_FOUND and must not create the target.
    result = RunProgram(Program(copier), {folder.File("missing.sys"), folder.File("never.sys")});
    EXPECT_EQ(result.exit_code, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(test::PathExists(folder.File("never.sys")));
    // A single argument is refused with ERROR_INVALID_PARAMETER.
    EXPECT_EQ(RunProgram(Program(copier), {source}).exit_code, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
}

TEST(ProductPrograms, RegistrationHelperCallsTheLibrarysDllRegisterServer) {
  test::TempFolder folder;
  struct Case {
    std::string library;
    DWORD exit_code;
  };
  // The helper's exit code is expected to tell the outcome: zero after a successful registration,
  // ERROR_PROC_NOT_FOUND for a library without the export, ERROR_MOD_NOT_FOUND for a file that is
  // not there.
  for (const Case& c : {Case{Program("rxhShell.dll"), 0}, Case{Program("RxAScr.dll"), 0},
                        Case{Program("RxCommEx.dll"), ERROR_PROC_NOT_FOUND},
                        Case{folder.File("missing.dll"), ERROR_MOD_NOT_FOUND}}) {
    SCOPED_TRACE(c.library);
    test::ProcessResult result = RunProgram(Program("vrqRegSvr.exe"), {c.library});
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exit_code, c.exit_code);
  }
}

// The engine waits for the mail wizard and starts the boot-time scan scheduler; neither may hang.
TEST(ProductPrograms, WizardSchedulerAndScannerEndAtOnce) {
  struct Case {
    const char* program;
    std::vector<std::string> arguments;
  };
  for (const Case& c : {Case{"rxhPopWz.exe", {"/a-"}}, Case{"rxhPopWz.exe", {}},
                        Case{"sched.exe", {"/A:*"}}, Case{"vrqSimp2.exe", {}}}) {
    SCOPED_TRACE(c.program);
    // The last argument bounds the wait. A program still running after it is reported as timed
    // out, so the test does not hang.
    test::ProcessResult result = RunProgram(Program(c.program), c.arguments, {}, 10000);
    ASSERT_TRUE(result.started) << result.start_error;
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 0u);
  }
}

// Deleter for the Library alias. A loaded module is freed on every way out of a test, including a
// failed ASSERT. unique_ptr never calls it for a null module.
struct LibraryCloser {
  void operator()(HMODULE module) const { FreeLibrary(module); }
};
using Library = std::unique_ptr<std::remove_pointer<HMODULE>::type, LibraryCloser>;

template <typename Function>
Function Export(HMODULE library, const char* name) {
  // Converts GetProcAddress's result to the caller's function type. A missing export yields null,
  // which every caller checks before calling.
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

TEST(ProductPrograms, ComServersRegisterAndUnregister) {
  for (const char* name : {"rxhShell.dll", "RxAScr.dll"}) {
    SCOPED_TRACE(name);
    Library library(LoadLibraryA(Program(name).c_str()));
    ASSERT_TRUE(library) << GetLastError();
    // The registration entry points take no arguments and return an HRESULT under WINAPI. The
    // pointer type must match the export exactly.
    typedef HRESULT(WINAPI * ServerCall)();
    for (const char* call : {"DllRegisterServer", "DllUnregisterServer"}) {
      ServerCall function = Export<ServerCall>(library.get(), call);
      ASSERT_NE(function, nullptr) << call;
      // Registering and then unregistering must each return S_OK.
      EXPECT_EQ(function(), S_OK) << call;
    }
  }
}

TEST(ProductPrograms, ProviderAnswersItsSixExports) {
  Library library(LoadLibraryA(Program("RxCommEx.dll").c_str()));
  ASSERT_TRUE(library) << GetLastError();
  typedef DWORD(WINAPI * Hook)(const char*, const char*, const char*);
  typedef DWORD(WINAPI * Start)(DWORD, const char*, const char*, const char*);
  typedef DWORD(WINAPI * ByType)(DWORD);
  typedef DWORD(WINAPI * Unhook)();
  Hook hook = Export<Hook>(library.get(), "HookProvider");
  Start start = Export<Start>(library.get(), "StartProvider");
  Unhook unhook = Export<Unhook>(library.get(), "UnhookProvider");
  // Only these three are fetched here. The pause, resume and terminate exports are fetched in the
  // loop below.
  ASSERT_TRUE(hook && start && unhook);
  const DWORD invalid = ERROR_INVALID_PARAMETER;
  EXPECT_EQ(hook("C:\\Ravix\\", "C:\\Ravix\\check.exe", "C:\\Ravix\\Log\\"), 0u);
  // An empty log folder counts as an invalid argument.
  EXPECT_EQ(hook("C:\\Ravix\\", "C:\\Ravix\\check.exe", ""), invalid);
  EXPECT_EQ(start(1, "C:\\Ravix\\", "check.exe", "C:\\Log\\"), 0u);
  // Type 1 is accepted and type 3 refused. The loop below accepts type 2 and refuses type 0.
  EXPECT_EQ(start(3, "C:\\Ravix\\", "check.exe", "C:\\Log\\"), invalid);
  for (const char* name : {"PauseProvider", "ResumeProvider", "TerminateProvider"}) {
    SCOPED_TRACE(name);
    ByType call = Export<ByType>(library.get(), name);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call(2), 0u);
    EXPECT_EQ(call(0), invalid);
  }
  // Unhooking comes last, after every other export has been called.
  EXPECT_EQ(unhook(), 0u);
}

}  // namespace
}  // namespace vrq
