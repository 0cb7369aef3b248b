/*
 * Answers the pre-run checks' questions about the machine with Win32 calls, mostly by forwarding
 * to system helpers with the shared run state's log or language. The write probes create something
 * under HKEY_LOCAL_MACHINE or on disk, then remove it whether or not a later step failed, and
 * report the failing step or Windows error code. The ODBC probe loads the given library at run
 * time, looks up four functions and allocates and frees an environment and a connection to see
 * whether the driver manager works.
 */
#include "engine/pre_run_system_win.h"

#include <windows.h>

#include "system/handles.h"
#include "system/mail_client_win.h"
#include "system/programs.h"
#include "system/registry_values.h"
#include "system/system_information.h"
#include "ui/string_table.h"

namespace vrq {
namespace {

// The ODBC calls the check makes. Windows 95 may lack the library: it is loaded by its path and
// its functions looked up, never imported.
using SqlHandle = void*;
using SqlAllocEnv = short(WINAPI*)(SqlHandle* environment);
using SqlFreeEnv = short(WINAPI*)(SqlHandle environment);
using SqlAllocConnect = short(WINAPI*)(SqlHandle environment, SqlHandle* connection);
using SqlFreeConnect = short(WINAPI*)(SqlHandle connection);
// The ODBC codes SQL_SUCCESS and SQL_SUCCESS_WITH_INFO.
constexpr short kSqlSuccess = 0, kSqlSuccessWithInfo = 1;

// Either code counts as success; every other return, such as an error or an invalid handle, is a
// failure.
bool Succeeded(short rc) { return rc == kSqlSuccess || rc == kSqlSuccessWithInfo; }

template <typename Function>
Function Lookup(HMODULE module, const char* name) {
  // A name the library does not export gives a null pointer, which TestOdbc checks before any
  // call.
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

// The result names the first step that failed and its Windows code; it stays default-constructed
// when every step succeeds.
RegistryTestResult WindowsPreRunSystem::TestRegistryWrite(const char* key) {
  RegistryTestResult result;
  HKEY created = nullptr;
  LONG rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &created, nullptr);
  // Creation failed, so there is no key to remove and the probe returns at once.
  if (rc != ERROR_SUCCESS) return {RegistryTestStep::kCreate, static_cast<uint32_t>(rc)};
  // The created handle is closed so that the reopen below tests KEY_ALL_ACCESS on its own.
  RegCloseKey(created);
  HKEY opened = nullptr;
  rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_ALL_ACCESS, &opened);
  if (rc != ERROR_SUCCESS) {
    result = {RegistryTestStep::kOpen, static_cast<uint32_t>(rc)};
  } else {
    const DWORD zero = 0;
    // Only whether a DWORD of 0 can be written matters; the value is removed straight after.
    rc = RegSetValueExA(opened, "regTest", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero),
                        sizeof zero);
    if (rc != ERROR_SUCCESS) result = {RegistryTestStep::kSetValue, static_cast<uint32_t>(rc)};
    // The value is deleted even when setting it failed; the delete's own result is ignored.
    RegDeleteValueA(opened, "regTest");
    RegCloseKey(opened);
  }
  // Reached on every path after a successful create, including a failed open, so the probe leaves
  // no key behind.
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, key);
  return result;
}

// Returns 0 or the RegCreateKeyExA code; the key is deleted again on success.
uint32_t WindowsPreRunSystem::TestKeyCreation(const char* key) {
  HKEY created = nullptr;
  const LONG rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, &created, nullptr);
  if (rc != ERROR_SUCCESS) return static_cast<uint32_t>(rc);
  RegCloseKey(created);
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, key);
  return 0;
}

uint32_t WindowsPreRunSystem::TestFileWrite(const std::string& path) {
  {
    // CREATE_ALWAYS with no sharing: an existing file at the path is truncated. The inner scope
    // closes the handle before DeleteFileA runs.
    ScopedHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return GetLastError();
  }
  // The delete's result is ignored; 0 means only that the file could be created for writing.
  DeleteFileA(path.c_str());
  return 0;
}

bool WindowsPreRunSystem::KeyOrValueExists(const char* key, const char* value) {
  return vrq::KeyOrValueExists(HKEY_LOCAL_MACHINE, key, value);
}

std::string WindowsPreRunSystem::ReadString(const char* key, const char* value, size_t max_chars) {
  std::string text;
  GetRegString(state_.log(), HKEY_LOCAL_MACHINE, key, value, &text, false);
  // Caps the result in chars of the narrow string, e.g. 300 read with max_chars 255 gives the
  // first 255.
  if (text.size() > max_chars) text.resize(max_chars);
  return text;
}

bool WindowsPreRunSystem::RunAndWait(const std::string& command_line) {
  // True makes the helper wait for the program to end.
  return ExecuteProgram(state_.log(), command_line, true);
}

void WindowsPreRunSystem::DeleteOutlookExtensionCache() { vrq::DeleteOutlookExtensionCache(state_); }

bool WindowsPreRunSystem::IsIeAtLeast(int major, int minor) { return vrq::IsIeAtLeast(major, minor); }

OdbcTestResult WindowsPreRunSystem::TestOdbc(const std::string& library) {
  ScopedLibrary odbc(library.c_str());
  // The library could not be loaded from the given name or path.
  if (!odbc.get()) return OdbcTestResult::kLibraryMissing;
  const auto alloc_env = Lookup<SqlAllocEnv>(odbc.get(), "SQLAllocEnv");
  const auto free_env = Lookup<SqlFreeEnv>(odbc.get(), "SQLFreeEnv");
  const auto alloc_connect = Lookup<SqlAllocConnect>(odbc.get(), "SQLAllocConnect");
  const auto free_connect = Lookup<SqlFreeConnect>(odbc.get(), "SQLFreeConnect");
  // Any one of the four missing makes the library unusable for the probe.
  if (!alloc_env || !free_env || !alloc_connect || !free_connect)
    return OdbcTestResult::kFunctionsFailed;
  SqlHandle environment = nullptr;
  if (!Succeeded(alloc_env(&environment))) return OdbcTestResult::kFunctionsFailed;
  SqlHandle connection = nullptr;
  // The connection is freed before the environment, as ODBC requires child handles to be released
  // before their parent.
  const bool connected = Succeeded(alloc_connect(environment, &connection));
  if (connected) free_connect(connection);
  free_env(environment);
  return connected ? OdbcTestResult::kWorks : OdbcTestResult::kFunctionsFailed;
}

// Strings come in the run language held in the shared state.
std::string WindowsPreRunSystem::RunString(int id) { return LoadRunString(id, state_.m_wLanguage); }

}  // namespace vrq
