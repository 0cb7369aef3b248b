// Message variables ("%CURR_SERV_NAME%", "%DLD_FILES%" and the others) in texts shown to people:
// replaced with the run's current server, transfer counters and versions where a text is shown
// or logged. Their values come with the network transfer; until then texts pass unchanged.
#pragma once

#include <functional>
#include <string>

namespace vrq {

using MessageVariableExpander = std::function<std::string(const std::string&)>;

// Leaves every variable in place.
inline std::string KeepMessageVariables(const std::string& text) { return text; }

}  // namespace vrq
