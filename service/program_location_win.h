// Where the update service starts programs from: only below its own folder, which the product's
// installation makes and only administrators may change. A program anywhere else would run
// with the service's rights beside files its caller chose: the engine reads admin.ini from its
// own folder and loads libraries from there before the system's.
#pragma once

#include <string>

namespace vrq {

// True when `program`, made absolute and long, lies in the service program's folder or below.
bool IsBelowServiceFolder(const std::string& program);

}  // namespace vrq
