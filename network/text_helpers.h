// Small text helpers shared by the transport, the settings and the summary: Base64, the "b?"
// form of stored passwords and the short duration text.
#pragma once

#include <cstdint>
#include <string>

namespace vrq {

// Standard alphabet with "=" padding: n bytes give ((n + 2) / 3) * 4 characters.
std::string Base64Encode(const std::string& bytes);

// Skips characters outside the alphabet; "=" ends the data. Returns 0, 87 for invalid input
// (a lone character before "=", or text ending inside a group) or 122 when the bytes do not
// fit `capacity` (`decoded` then holds what fits and `length` the full length).
uint32_t Base64Decode(const std::string& text, size_t capacity, std::string* decoded,
                      size_t* length);

// "b?" followed by the Base64 of the text; an empty text stays empty.
std::string WriteBForm(const std::string& text);

// Empty stays empty, a text without the "b?" prefix (case-sensitive) is taken as it stands,
// otherwise the rest is decoded into at most `capacity` bytes. Returns the decoder's code; on
// an error `text` is empty, never the part that fitted.
uint32_t ReadBForm(const std::string& stored, size_t capacity, std::string* text);

// Basic credentials "user:password" in Base64.
std::string BasicCredentials(const std::string& user, const std::string& password);

// Seconds modulo an hour: "m:ss" when there are minutes, else "s s".
std::string DurationText(uint32_t seconds);

}  // namespace vrq
