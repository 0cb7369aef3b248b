#include "system/service_calls_win.h"

#include "system/handles.h"

namespace vrq {

bool ServiceCalls::complete() const {
  return open_manager && open_service && create_service && start_service && control_service &&
         query_status && delete_service && close_handle;
}

ServiceManagerLibrary::ServiceManagerLibrary() : library_("advapi32.dll") {
  HMODULE module = library_.get();
  LookUpCall(module, "OpenSCManagerA", &calls_.open_manager);
  LookUpCall(module, "OpenServiceA", &calls_.open_service);
  LookUpCall(module, "CreateServiceA", &calls_.create_service);
  LookUpCall(module, "StartServiceA", &calls_.start_service);
  LookUpCall(module, "ControlService", &calls_.control_service);
  LookUpCall(module, "QueryServiceStatus", &calls_.query_status);
  LookUpCall(module, "DeleteService", &calls_.delete_service);
  LookUpCall(module, "CloseServiceHandle", &calls_.close_handle);
}

}  // namespace vrq
