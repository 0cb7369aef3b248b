// The texts the engine hands the service manager when it installs a service: the quoted program
// path, the dependency list and the account's full name. Portable: the service calls themselves
// are in system/services_win.cpp and system/service_install_win.cpp.
#pragma once

#include <string>

namespace vrq {

// Under HKEY_LOCAL_MACHINE: Windows 95/98/Me start each string value's command line before
// anyone logs on; the engine's services live there on those systems.
extern const char kRunServicesKey[];

// The longest dependency text the engine passes on; more is cut off.
constexpr size_t kMaxServiceDependencyChars = 259;

// The command line the service manager runs. A path that does not begin with a double quote is
// quoted up to its first ".exe" (in any letters) that is followed by a blank or the end, so that a
// path with blanks is one program and the arguments stay outside the quotes; without such an
// ".exe" the whole text is the program. A quoted path is kept as it is.
std::string QuotedServiceCommand(const std::string& program);

// "A;B" as the service manager's list: each name ended by a zero byte and the list by one more.
// The text is cut to kMaxServiceDependencyChars first; an empty text is the empty list.
std::string ServiceDependencyList(const std::string& dependencies);

// An account without a backslash belongs to this computer: "COMPUTER\account". One with a
// backslash is already qualified and kept.
std::string QualifiedServiceAccount(const std::string& account, const std::string& computer);

}  // namespace vrq
