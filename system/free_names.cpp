#include "system/working_files.h"

#include "base/path_join.h"

namespace vrq {
namespace {

constexpr int kOtherNames = 99;
// Windows' answers for a name that is taken; a file that waits for its deletion answers 5.
constexpr uint32_t kFileExists = 80, kAlreadyExists = 183, kAccessDenied = 5;

}  // namespace

uint32_t CreateUnderFreeName(const std::string& folder, const std::string& name,
                             const std::function<uint32_t(const std::string&)>& create,
                             std::string* path) {
  uint32_t first_error = 0;
  for (int n = 0; n <= kOtherNames; ++n) {
    const std::string candidate =
        JoinFilePath(folder, n == 0 ? name : name + "." + std::to_string(n));
    const uint32_t error = create(candidate);
    if (error == 0) {
      *path = candidate;
      return 0;
    }
    if (n == 0) first_error = error;
    // Only a taken name is worth another try; anything else fails the same way again.
    if (error != kFileExists && error != kAlreadyExists && error != kAccessDenied)
      return first_error;
  }
  return first_error;
}

}  // namespace vrq
