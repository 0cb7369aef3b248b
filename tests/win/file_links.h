// Links between folders, for tests of code that must never follow them.
//
// Windows makes a junction with FSCTL_SET_REPARSE_POINT. Wine 8 answers that request with
// ERROR_NOT_SUPPORTED (and CreateSymbolicLink does nothing there), but it shows a Unix symbolic
// link to a folder as a folder with FILE_ATTRIBUTE_REPARSE_POINT and walks through it like a
// junction; under Wine the link is therefore made on the Unix side. Wine's file calls cannot
// remove such a link, so only a real junction can be expected to go.
#pragma once

#include <string>
#include <vector>

namespace vrq {
namespace test {

enum class LinkKind { kNone, kJunction, kUnixLink };

bool RunningUnderWine();

// Makes `link` (which must not exist) a link to the existing folder `target`; kNone on failure.
LinkKind MakeFolderLink(const std::string& link, const std::string& target);

// Makes `path` a name that is taken although Windows sees nothing there (a Unix link to nowhere,
// Wine only): a folder of that name cannot be created, and no attribute check notices. False
// when that cannot be made.
bool MakeTakenButInvisibleName(const std::string& path);

// Removes a link made on the Unix side; nothing happens to other paths or outside Wine.
void RemoveUnixLink(const std::string& path);

// What FSCTL_SET_REPARSE_POINT takes to make a folder a junction to `target`, or to give a
// junction that target in place.
std::vector<unsigned char> JunctionReparseData(const std::string& target);

// Wine's Unix side, for the attacker tools too. The Unix name of an existing path; empty outside
// Wine.
std::string UnixPath(const std::string& path);
// The Unix name of a path whose last part need not exist or may be a link (Wine would follow it).
std::string UnixPathOfEntry(const std::string& path);
// Runs a Unix program and returns when it ends; false when it cannot be started (not Wine).
bool RunUnix(std::vector<std::string> arguments);

}  // namespace test
}  // namespace vrq
