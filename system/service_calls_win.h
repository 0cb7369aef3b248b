// The service manager's calls, looked up at run time: Windows 95/98/Me have none of them, and a
// program that imported them would not start there.
#pragma once

#include <windows.h>

#include "system/handles.h"

namespace vrq {

struct ServiceCalls {
  decltype(&OpenSCManagerA) open_manager = nullptr;
  decltype(&OpenServiceA) open_service = nullptr;
  decltype(&CreateServiceA) create_service = nullptr;
  decltype(&StartServiceA) start_service = nullptr;
  decltype(&ControlService) control_service = nullptr;
  decltype(&QueryServiceStatus) query_status = nullptr;
  decltype(&DeleteService) delete_service = nullptr;
  decltype(&CloseServiceHandle) close_handle = nullptr;

  bool complete() const;
};

// advapi32.dll held loaded for as long as its looked-up calls are used.
class ServiceManagerLibrary {
 public:
  ServiceManagerLibrary();
  ServiceManagerLibrary(const ServiceManagerLibrary&) = delete;
  ServiceManagerLibrary& operator=(const ServiceManagerLibrary&) = delete;

  // ERROR_PROC_NOT_FOUND when this system lacks one of the calls.
  DWORD error() const { return calls_.complete() ? ERROR_SUCCESS : ERROR_PROC_NOT_FOUND; }
  const ServiceCalls& calls() const { return calls_; }

 private:
  ScopedLibrary library_;
  ServiceCalls calls_;
};

// A handle of the service manager or of one service, closed through the looked-up call.
class ServiceHandle {
 public:
  ServiceHandle(const ServiceCalls& calls, SC_HANDLE handle) : calls_(calls), handle_(handle) {}
  ServiceHandle(const ServiceHandle&) = delete;
  ServiceHandle& operator=(const ServiceHandle&) = delete;
  ~ServiceHandle() {
    if (handle_) calls_.close_handle(handle_);
  }
  SC_HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  const ServiceCalls& calls_;
  SC_HANDLE handle_;
};

}  // namespace vrq
