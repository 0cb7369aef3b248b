// A push request ("/checkpushreq"): a signed note from the server that a package of a given
// version exists. Text of n > 82 characters: "<name>-<hex version>...-" followed by 80
// hexadecimal digits, the 40 bytes of a signature over the MD5 of the first n - 81 characters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vrq {

struct PushRequest {
  std::string package;      // before the first "-", shorter than 64 characters
  uint32_t version = 0;     // hexadecimal, right after the first "-"
  std::string signed_text;  // the first n - 81 characters
  std::vector<uint8_t> signature;  // 40 bytes
};

// False for a text that is too short or malformed.
bool ParsePushRequest(const std::string& text, PushRequest* request);

// Whether the request's signature holds for the MD5 of its signed text, with the built-in key.
// A request that is not trusted offers nothing newer.
bool IsPushRequestSigned(const PushRequest& request);

}  // namespace vrq
