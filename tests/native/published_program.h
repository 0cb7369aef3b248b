// The release publishes the setup engine with a binary trailer, which the update service
// demands of any program it starts.
#pragma once

#include <string>

#include "signature/file_signature.h"
#include "tests/native/temp_folder.h"

namespace vrq {
namespace test {

// The file holds `original`'s bytes followed by a trailer that is valid for them.
inline bool IsPublishedProgram(const std::string& path, const std::string& original) {
  const std::string published = ReadWholeFile(path);
  return !original.empty() && published.size() == original.size() + kTrailerLength &&
         published.compare(0, original.size(), original) == 0 && VerifyFileSignatureReduced(path);
}

}  // namespace test
}  // namespace vrq
