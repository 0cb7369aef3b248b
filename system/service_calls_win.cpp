#include "system/service_calls_win.h"

namespace vrq {
namespace {

template <typename Function>
void LookUp(HMODULE module, const char* name, Function* function) {
  *function =
      module ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)))
             : nullptr;
}

}  // namespace

bool ServiceCalls::complete() const {
  return open_manager && open_service && create_service && start_service && control_service &&
         query_status && delete_service && close_handle;
}

ServiceManagerLibrary::ServiceManagerLibrary() : library_("advapi32.dll") {
  HMODULE module = library_.get();
  LookUp(module, "OpenSCManagerA", &calls_.open_manager);
  LookUp(module, "OpenServiceA", &calls_.open_service);
  LookUp(module, "CreateServiceA", &calls_.create_service);
  LookUp(module, "StartServiceA", &calls_.start_service);
  LookUp(module, "ControlService", &calls_.control_service);
  LookUp(module, "QueryServiceStatus", &calls_.query_status);
  LookUp(module, "DeleteService", &calls_.delete_service);
  LookUp(module, "CloseServiceHandle", &calls_.close_handle);
}

}  // namespace vrq
