// The pause the test builds' hold hooks share: when HKLM\Software\VrqTestHooks names a pause in
// `pause_value`, and `file_value` is empty or holds the file name of `path` (any case), signals
// the event "<pause>.held" and waits (up to a minute) for "<pause>.release".
#pragma once

#include <string>

namespace vrq {
namespace test {

void HoldWhereTheTestAsks(const char* pause_value, const char* file_value, const std::string& path);

}  // namespace test
}  // namespace vrq
