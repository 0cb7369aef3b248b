// vrqUpdSv: lets programs without administrator rights have the setup engine run with the
// service's rights. It answers requests on its pipe; the service frame is the product's common
// service library.
#include "product/common_service.h"
#include "service/update_service_win.h"

namespace {

void __cdecl Run() { vrq::RunUpdateService(); }
void __cdecl Stop() { vrq::StopUpdateService(); }
int __cdecl Start() { return vrq::StartUpdateService() ? 1 : 0; }
void __cdecl OtherControl() {}

}  // namespace

int main() { return svcServiceStart("vrqUpdSv", Run, Stop, Stop, Start, OtherControl); }
