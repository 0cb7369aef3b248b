// Passwords kept in settings files. setup.ini holds them protected with the Windows
// data-protection functions for the local machine, as "d?" followed by the Base64 of the
// protected blob; administrators may also write the "b?" form or plain text.
#pragma once

#include <cstdint>
#include <string>

namespace vrq {

// The "d?" form; an empty password gives an empty text. Empty as well when protecting fails
// (the thread's last error tells why), so that a password is never written in the clear.
std::string ProtectPassword(const std::string& password);

// Any stored form back to the password: "d?", "b?", or plain text as it stands. Only for
// values that setup.ini may hold in the protected form (the proxy password).
// 0 or a Windows error code (the text is then empty).
uint32_t ReadStoredPassword(const std::string& stored, std::string* password);

// The forms administrators write: "b?", or plain text as it stands, "d?" at its start included.
// 0 or the decoder's error code (the text is then empty).
uint32_t ReadAdministratorPassword(const std::string& stored, std::string* password);

}  // namespace vrq
