// The demo key pair's private half, for tests that sign what the programs then check.
#pragma once

#include <string>

#include "publisher/key_file.h"

namespace vrq {
namespace test {

const DsaPrivateKey& DemoKey();

// A push request "<body>-<80 hex digits>" signed with the demo key.
std::string SignedPushRequest(const std::string& body);

}  // namespace test
}  // namespace vrq
