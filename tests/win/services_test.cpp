// The engine's service operations against this Wine machine's real service manager: the
// product's update service installed, started, stopped and removed; a service that cannot be
// replaced because it is being deleted; one whose program is missing; a test service that never
// finishes stopping or starting; and the RunServices entries of Windows 95/98/Me.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "config/os_flags.h"
#include "config/setup_log.h"
#include "system/current_user.h"
#include "system/handles.h"
#include "system/registry_values.h"
#include "system/service_texts.h"
#include "system/services.h"
#include "tests/native/temp_folder.h"
#include "tests/win/process_runner.h"

namespace vrq {
namespace test {
namespace {

using namespace std::string_literals;

// The update service's frame registers under this name: it must be installed as it.
const char kUpdateService[] = "vrqUpdSv";
const char kStubbornService[] = "vrqTestStubborn";
const char kMissingService[] = "vrqTestMissing";
const char kDeletedService[] = "vrqTestDeleted";

constexpr uint32_t kNt = kOsNt | kOsWinXpOrLater;
constexpr uint32_t kWin98 = kOsWin9x | kOsWin98;

bool Logged(const SetupLog& log, const std::string& text) {
  for (const LogEntry& entry : log.entries())
    if (entry.text == text) return true;
  return false;
}

std::string AllLines(const SetupLog& log) {
  std::string all;
  for (const LogEntry& entry : log.entries()) all += entry.text + "\n";
  return all;
}

std::string ComputerName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = "";
  DWORD size = sizeof name;
  GetComputerNameA(name, &size);
  return name;
}

// What the service manager holds for a service, read back through its own call.
struct ServiceConfig {
  bool read = false;
  DWORD type = 0, start_type = 0, error_control = 0;
  std::string binary, account, display_name;
};

ScopedServiceHandle Manager() {
  return ScopedServiceHandle(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
}

ServiceConfig ReadConfig(const std::string& name) {
  ServiceConfig config;
  ScopedServiceHandle manager = Manager();
  ScopedServiceHandle service(OpenServiceA(manager.get(), name.c_str(), SERVICE_QUERY_CONFIG));
  if (!service) return config;
  DWORD needed = 0;
  QueryServiceConfigA(service.get(), nullptr, 0, &needed);
  std::vector<char> buffer(needed + 1);
  auto* raw = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data());
  if (!QueryServiceConfigA(service.get(), raw, needed, &needed)) return config;
  config.read = true;
  config.type = raw->dwServiceType;
  config.start_type = raw->dwStartType;
  config.error_control = raw->dwErrorControl;
  config.binary = raw->lpBinaryPathName ? raw->lpBinaryPathName : "";
  config.account = raw->lpServiceStartName ? raw->lpServiceStartName : "";
  config.display_name = raw->lpDisplayName ? raw->lpDisplayName : "";
  return config;
}

SERVICE_STATUS_PROCESS Status(const std::string& name) {
  SERVICE_STATUS_PROCESS status{};
  ScopedServiceHandle manager = Manager();
  ScopedServiceHandle service(OpenServiceA(manager.get(), name.c_str(), SERVICE_QUERY_STATUS));
  DWORD needed = 0;
  if (service)
    QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                         sizeof status, &needed);
  return status;
}

// Wine's manager does not give a service's dependencies back through QueryServiceConfig; both it
// and Windows keep them as the "DependOnService" list of the service's key.
std::string Dependencies(const std::string& name) {
  RegKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\" + name) != 0) return "";
  char list[1024] = "";
  DWORD size = sizeof list - 2, type = 0;
  if (RegQueryValueExA(key.get(), "DependOnService", nullptr, &type,
                       reinterpret_cast<BYTE*>(list), &size) != ERROR_SUCCESS ||
      type != REG_MULTI_SZ)
    return "";
  std::string names;
  for (const char* p = list; *p; p += lstrlenA(p) + 1) names += std::string(p) + '\0';
  return names;
}

std::string Description(const std::string& name) {
  RegKey key;
  std::string description;
  if (key.Open(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\" + name) == 0)
    key.ReadString("Description", &description);
  return description;
}

void EndProcess(DWORD pid) {
  ScopedHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
  if (!process) return;
  TerminateProcess(process.get(), 1);
  EXPECT_EQ(WaitForSingleObject(process.get(), 10000), WAIT_OBJECT_0);
}

// Runs `wait` on a thread of its own. When it has not returned within 30 s (the engine's bound
// did not hold), the service's process is ended and so is this test program, failing: the wait
// may go on for ever, as a service whose process is gone can still be reported as stopping.
template <typename Wait>
uint32_t WithinHalfAMinute(const char* service, Wait wait) {
  std::future<uint32_t> result = std::async(std::launch::async, wait);
  if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    std::fprintf(stderr, "FAILED: still waiting for %s after 30 s\n", service);
    std::fflush(stderr);
    const DWORD pid = Status(service).dwProcessId;
    if (pid != 0) EndProcess(pid);
    TerminateProcess(GetCurrentProcess(), 1);
  }
  return result.get();
}

// Whatever a test left of its services goes: processes ended by id, services deleted.
void RemoveService(const std::string& name) {
  ScopedServiceHandle manager = Manager();
  ScopedServiceHandle service(OpenServiceA(manager.get(), name.c_str(), SERVICE_ALL_ACCESS));
  if (!service) return;
  SERVICE_STATUS stopped{};
  ControlService(service.get(), SERVICE_CONTROL_STOP, &stopped);
  const SERVICE_STATUS_PROCESS status = Status(name);
  if (status.dwProcessId != 0) EndProcess(status.dwProcessId);
  DeleteService(service.get());
}

class Services : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder with a blank in its name: the program's path must reach the manager quoted.
    folder_ = scratch_.File("Ravix Update");
    ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr));
    for (const char* file : {"vrqUpdSv.exe", "vrqCmnS.dll", "stubborn_service.exe"})
      ASSERT_TRUE(CopyFileA((ProgramFolder() + "\\" + file).c_str(),
                            (folder_ + "\\" + file).c_str(), FALSE))
          << file << ": " << GetLastError();
  }
  void TearDown() override {
    for (const char* name : {kUpdateService, kStubbornService, kMissingService, kDeletedService})
      RemoveService(name);
    RegKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, kRunServicesKey, KEY_SET_VALUE) == 0)
      RegDeleteValueA(key.get(), kUpdateService);
  }

  std::string Program(const char* file) const { return folder_ + "\\" + file; }

  TempFolder scratch_;
  std::string folder_;
  SetupLog log_;
};

TEST_F(Services, UpdateServiceInstalledStartedStoppedAndRemoved) {
  std::string user, domain;
  ASSERT_TRUE(GetCurrentUserName(kNt, &user, &domain));
  const std::string program = Program("vrqUpdSv.exe") + " -unused argument";
  ASSERT_FALSE(ServiceExists(kNt, kUpdateService));

  ASSERT_EQ(InstallService(log_, kNt, kUpdateService, "Ravix Update", "Keeps Ravix up to date",
                           program, "RpcSs;", user.c_str(), "", SERVICE_DEMAND_START),
            0u)
      << AllLines(log_);
  const std::string account = ComputerName() + "\\" + user;
  EXPECT_TRUE(Logged(log_, "User '" + account +
                               "' has been granted SeServiceLogonRight for service 'vrqUpdSv'"))
      << AllLines(log_);
  EXPECT_TRUE(Logged(log_, "Service vrqUpdSv installed"));

  const ServiceConfig config = ReadConfig(kUpdateService);
  ASSERT_TRUE(config.read);
  EXPECT_EQ(config.display_name, "Ravix Update");
  EXPECT_EQ(config.type, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
  EXPECT_EQ(config.start_type, static_cast<DWORD>(SERVICE_DEMAND_START));
  EXPECT_EQ(config.error_control, static_cast<DWORD>(SERVICE_ERROR_NORMAL));
  EXPECT_EQ(config.binary, "\"" + Program("vrqUpdSv.exe") + "\" -unused argument");
  // One name: Wine's CreateServiceA keeps only the first of a list (the lists themselves are
  // in the portable tests).
  EXPECT_EQ(Dependencies(kUpdateService), "RpcSs\0"s);
  EXPECT_EQ(config.account, account);
  EXPECT_EQ(Description(kUpdateService), "Keeps Ravix up to date");

  EXPECT_TRUE(ServiceExists(kNt, kUpdateService));
  EXPECT_FALSE(ServiceRunning(kNt, kUpdateService));
  EXPECT_EQ(StartServiceAndWait(log_, kNt, kUpdateService), 0u) << AllLines(log_);
  EXPECT_EQ(Status(kUpdateService).dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_TRUE(ServiceRunning(kNt, kUpdateService));
  EXPECT_TRUE(Logged(log_, "Starting service vrqUpdSv"));
  EXPECT_TRUE(Logged(log_, "Service vrqUpdSv started, errcode: 0x00000000"));

  EXPECT_EQ(StartServiceAndWait(log_, kNt, kUpdateService),
            static_cast<uint32_t>(ERROR_SERVICE_ALREADY_RUNNING));
  EXPECT_TRUE(Logged(log_, "Service vrqUpdSv started, errcode: 0x00000420"));

  EXPECT_EQ(StopServiceAndWait(log_, kNt, kUpdateService), 0u) << AllLines(log_);
  EXPECT_EQ(Status(kUpdateService).dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_FALSE(ServiceRunning(kNt, kUpdateService));
  for (const char* line : {"Stopping service vrqUpdSv", "OpenSCManager", "OpenService",
                           "ControlService", "Service vrqUpdSv stopped, errcode: 0x00000000"})
    EXPECT_TRUE(Logged(log_, line)) << line;

  EXPECT_EQ(StopServiceAndWait(log_, kNt, kUpdateService),
            static_cast<uint32_t>(ERROR_SERVICE_NOT_ACTIVE));
  EXPECT_TRUE(Logged(log_, "ControlService, errcode: 0x00000426"));

  EXPECT_EQ(UninstallService(log_, kNt, kUpdateService), 0u) << AllLines(log_);
  EXPECT_TRUE(Logged(log_, "Service vrqUpdSv uninstalled"));
  EXPECT_FALSE(ServiceExists(kNt, kUpdateService));
  EXPECT_FALSE(ReadConfig(kUpdateService).read);
  // Nothing left to remove is no failure.
  EXPECT_EQ(UninstallService(log_, kNt, kUpdateService), 0u);
}

TEST_F(Services, AutoStartServiceRunsInteractivelyAsTheSystem) {
  ASSERT_EQ(InstallAutoStartService(log_, kNt, kUpdateService, "Ravix Update", nullptr,
                                    "\"" + Program("vrqUpdSv.exe") + "\"", nullptr),
            0u)
      << AllLines(log_);
  const ServiceConfig config = ReadConfig(kUpdateService);
  ASSERT_TRUE(config.read);
  EXPECT_EQ(config.start_type, static_cast<DWORD>(SERVICE_AUTO_START));
  EXPECT_EQ(config.type,
            static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS));
  EXPECT_EQ(config.binary, "\"" + Program("vrqUpdSv.exe") + "\"");  // quoted already: kept
  EXPECT_EQ(Dependencies(kUpdateService), "");
  EXPECT_EQ(Description(kUpdateService), "");
  // No account was asked for, so none was granted a right.
  for (const LogEntry& entry : log_.entries())
    EXPECT_EQ(entry.text.find("SeServiceLogonRight"), std::string::npos) << entry.text;
  EXPECT_EQ(StartServiceAndWait(log_, kNt, kUpdateService), 0u) << AllLines(log_);
  EXPECT_EQ(StopServiceAndWait(log_, kNt, kUpdateService), 0u) << AllLines(log_);
}

TEST_F(Services, InstallingOverAnInstalledServiceChangesNothing) {
  const std::string program = Program("vrqUpdSv.exe");
  ASSERT_EQ(InstallService(log_, kNt, kUpdateService, "Ravix Update", "First", program, "RpcSs",
                           nullptr, nullptr, SERVICE_DEMAND_START),
            0u);
  const ServiceConfig before = ReadConfig(kUpdateService);
  ASSERT_EQ(Description(kUpdateService), "First");
  SetupLog again;
  EXPECT_EQ(InstallService(again, kNt, kUpdateService, "Another Name", "Second",
                           Program("stubborn_service.exe"), "PlugPlay", "ravix", "secret",
                           SERVICE_AUTO_START),
            0u)
      << AllLines(again);
  EXPECT_TRUE(Logged(again, "Service vrqUpdSv installed"));
  // The installed service's account is not the one asked for now: nobody is granted anything.
  for (const LogEntry& entry : again.entries())
    EXPECT_EQ(entry.text.find("SeServiceLogonRight"), std::string::npos) << entry.text;
  const ServiceConfig after = ReadConfig(kUpdateService);
  EXPECT_EQ(after.display_name, before.display_name);
  EXPECT_EQ(after.binary, before.binary);
  EXPECT_EQ(after.start_type, before.start_type);
  EXPECT_EQ(after.type, before.type);
  EXPECT_EQ(after.account, before.account);
  EXPECT_EQ(Dependencies(kUpdateService), "RpcSs\0"s);
  EXPECT_EQ(Description(kUpdateService), "First");
}

// A service being deleted stays until its last handle is closed: meanwhile it is neither
// installed nor can it be installed anew.
TEST_F(Services, ServiceMarkedForDeletionIsNotReportedInstalled) {
  ASSERT_EQ(InstallService(log_, kNt, kDeletedService, "Deleted", nullptr,
                           Program("vrqUpdSv.exe"), nullptr, nullptr, nullptr,
                           SERVICE_DEMAND_START),
            0u);
  ScopedServiceHandle manager = Manager();
  ScopedServiceHandle held(OpenServiceA(manager.get(), kDeletedService, SERVICE_ALL_ACCESS));
  ASSERT_TRUE(held);
  ASSERT_TRUE(DeleteService(held.get())) << GetLastError();

  SetupLog install;
  EXPECT_EQ(InstallService(install, kNt, kDeletedService, "Deleted", nullptr,
                           Program("vrqUpdSv.exe"), nullptr, nullptr, nullptr,
                           SERVICE_DEMAND_START),
            static_cast<uint32_t>(ERROR_SERVICE_MARKED_FOR_DELETE))
      << AllLines(install);
  EXPECT_TRUE(Logged(install, "Service vrqTestDeleted NOT installed, error code: 0x00000430"))
      << AllLines(install);
  EXPECT_FALSE(Logged(install, "Service vrqTestDeleted installed"));
  EXPECT_EQ(UninstallService(install, kNt, kDeletedService),
            static_cast<uint32_t>(ERROR_SERVICE_MARKED_FOR_DELETE));

  held.reset();
  EXPECT_FALSE(ServiceExists(kNt, kDeletedService));
  EXPECT_EQ(InstallService(install, kNt, kDeletedService, "Deleted", nullptr,
                           Program("vrqUpdSv.exe"), nullptr, nullptr, nullptr,
                           SERVICE_DEMAND_START),
            0u);
}

TEST_F(Services, MissingProgramGivesTheStartError) {
  ASSERT_EQ(InstallService(log_, kNt, kMissingService, "Missing", nullptr,
                           folder_ + "\\not there.exe", nullptr, nullptr, nullptr,
                           SERVICE_DEMAND_START),
            0u);
  const uint32_t error = StartServiceAndWait(log_, kNt, kMissingService);
  EXPECT_EQ(error, static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
  char line[128];
  snprintf(line, sizeof line, "Service %s started, errcode: 0x%08X", kMissingService,
           static_cast<unsigned>(error));
  EXPECT_TRUE(Logged(log_, line)) << AllLines(log_);
  EXPECT_FALSE(ServiceRunning(kNt, kMissingService));
}

// The bounds are shortened: the engine's own would hold the test for minutes.
TEST_F(Services, ServiceThatNeverStopsIsReportedWhenTheWaitEnds) {
  ASSERT_EQ(InstallService(log_, kNt, kStubbornService, "Stubborn", nullptr,
                           Program("stubborn_service.exe") + " vrqTestStubborn never-stops",
                           nullptr, nullptr, nullptr, SERVICE_DEMAND_START),
            0u);
  ASSERT_EQ(StartServiceAndWait(log_, kNt, kStubbornService), 0u) << AllLines(log_);
  ServiceWaitLimits limits;
  limits.stop_ms = 2000;
  const auto wait = [&] { return StopServiceAndWait(log_, kNt, kStubbornService, limits); };
  EXPECT_EQ(WithinHalfAMinute(kStubbornService, wait),
            static_cast<uint32_t>(ERROR_SERVICE_REQUEST_TIMEOUT));
  EXPECT_TRUE(Logged(log_, "Service vrqTestStubborn still stopping after 2000 ms"))
      << AllLines(log_);
  EXPECT_TRUE(Logged(log_, "QueryServiceStatus"));
  EXPECT_TRUE(Logged(log_, "Service vrqTestStubborn stopped, errcode: 0x0000041D"));
  EXPECT_EQ(Status(kStubbornService).dwCurrentState, static_cast<DWORD>(SERVICE_STOP_PENDING));
}

TEST_F(Services, ServiceThatKeepsStartingIsReportedWhenTheWaitEnds) {
  ASSERT_EQ(InstallService(log_, kNt, kStubbornService, "Stubborn", nullptr,
                           Program("stubborn_service.exe") + " vrqTestStubborn never-starts",
                           nullptr, nullptr, nullptr, SERVICE_DEMAND_START),
            0u);
  ServiceWaitLimits limits;
  limits.start_ms = 3000;
  const auto wait = [&] { return StartServiceAndWait(log_, kNt, kStubbornService, limits); };
  EXPECT_EQ(WithinHalfAMinute(kStubbornService, wait),
            static_cast<uint32_t>(ERROR_SERVICE_REQUEST_TIMEOUT))
      << AllLines(log_);
  EXPECT_TRUE(Logged(log_, "Service vrqTestStubborn started, errcode: 0x0000041D"));
  // Still making progress: it was the overall bound, not the wait hint, that ended the wait.
  EXPECT_EQ(Status(kStubbornService).dwCurrentState, static_cast<DWORD>(SERVICE_START_PENDING));
}

// A service that stops making progress is given up once its own wait hint has passed, long before
// the overall bound.
TEST_F(Services, ServiceThatStallsWhileStartingIsGivenUpAfterItsWaitHint) {
  ASSERT_EQ(InstallService(log_, kNt, kStubbornService, "Stubborn", nullptr,
                           Program("stubborn_service.exe") + " vrqTestStubborn stalls", nullptr,
                           nullptr, nullptr, SERVICE_DEMAND_START),
            0u);
  const auto wait = [&] { return StartServiceAndWait(log_, kNt, kStubbornService); };
  EXPECT_EQ(WithinHalfAMinute(kStubbornService, wait),
            static_cast<uint32_t>(ERROR_SERVICE_REQUEST_TIMEOUT))
      << AllLines(log_);
  EXPECT_EQ(Status(kStubbornService).dwCurrentState, static_cast<DWORD>(SERVICE_START_PENDING));
}

// Windows 95/98/Me: the RunServices value is the service; nothing reaches the service manager.
TEST_F(Services, Windows9xServiceIsARunServicesEntry) {
  const std::string program = Program("vrqUpdSv.exe") + " -unused";
  EXPECT_FALSE(ServiceExists(kWin98, kUpdateService));
  ASSERT_EQ(InstallService(log_, kWin98, kUpdateService, "Ravix Update", "Unused", program,
                           "RpcSs", "someone", "secret", SERVICE_AUTO_START),
            0u);
  EXPECT_TRUE(Logged(log_, "Service vrqUpdSv installed"));
  RegKey key;
  std::string value;
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, kRunServicesKey), 0);
  ASSERT_EQ(key.ReadString(kUpdateService, &value), 0);
  EXPECT_EQ(value, program);  // the command line as given, unquoted
  key.Close();
  EXPECT_FALSE(ReadConfig(kUpdateService).read);
  for (const LogEntry& entry : log_.entries())
    EXPECT_EQ(entry.text.find("SeServiceLogonRight"), std::string::npos) << entry.text;

  EXPECT_TRUE(ServiceExists(kWin98, kUpdateService));
  EXPECT_FALSE(ServiceExists(kNt, kUpdateService));
  EXPECT_FALSE(ServiceRunning(kWin98, kUpdateService));
  SetupLog quiet;
  EXPECT_EQ(StartServiceAndWait(quiet, kWin98, kUpdateService), 0u);
  EXPECT_EQ(StopServiceAndWait(quiet, kWin98, kUpdateService), 0u);
  EXPECT_TRUE(quiet.entries().empty()) << AllLines(quiet);
  EXPECT_FALSE(ReadConfig(kUpdateService).read);

  EXPECT_EQ(UninstallService(log_, kWin98, kUpdateService), 0u);
  EXPECT_TRUE(Logged(log_, "Service vrqUpdSv uninstalled"));
  EXPECT_FALSE(ServiceExists(kWin98, kUpdateService));
  EXPECT_FALSE(KeyOrValueExists(HKEY_LOCAL_MACHINE, kRunServicesKey, kUpdateService));
}

}  // namespace
}  // namespace test
}  // namespace vrq
