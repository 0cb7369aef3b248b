// `rxpub pack` and `rxpub unpack`: a payload file into a full package and back, streamed in
// blocks of 1 MiB, so that the publisher's memory does not grow with the payload.
#pragma once

#include <string>

namespace vrq {

// Writes the full package of the file at `payload_path` (level 9, unsigned). The payload may
// be as long as the format's 32-bit length allows. "" or what failed; a package that could not
// be written whole is removed.
std::string PackPayloadFile(const std::string& payload_path, const std::string& package_path);

// Writes the payload of the full package at `package_path` to `payload_path`, through a
// temporary file beside it that takes its name only once the package has inflated soundly to
// its end: a broken package or a full disk leaves `payload_path` as it was. "" or what failed.
std::string UnpackPayloadFile(const std::string& package_path, const std::string& payload_path);

}  // namespace vrq
