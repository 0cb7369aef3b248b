// An attacker of the engine's temporary files: another user of the machine, who may create
// folders and files in the system's Temp folder.
//
//   storage_planter.exe EVENT folder FOLDER OUTSIDE OWNER ACCESS
//     Plants FOLDER (named like a storage folder) holding note.txt, a lock file of an ended run
//     and sub\held.vpu, which it keeps open without delete sharing, and OUTSIDE\held.vpu, the
//     victim. OWNER "other" gives the folder
//     another owner, "own" leaves it the planter's; ACCESS "open" lets everyone write it,
//     "closed" leaves it as made. Prints the owner and access list that Windows shows, signals
//     EVENT.planted and waits for EVENT.swap; then lets go of the file and puts a link to
//     OUTSIDE in the place of "sub" (a Unix link under Wine, which makes no junctions), and
//     signals EVENT.swapped.
//   storage_planter.exe EVENT files FOLDER NAME...
//     Creates (or opens) each FOLDER\NAME for reading and writing with full sharing, writes
//     "planted" into it, signals EVENT.planted and waits for EVENT.rewrite; then writes
//     "rewritten" into each through the handle it kept, signals EVENT.rewritten and waits for
//     EVENT.release.
// Exits 0 when done, 2 on a failed step, 3 when a signal did not come in time.
#include <windows.h>
#include <sddl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "system/handles.h"
#include "tests/win/file_links.h"

namespace {

using vrq::test::RunningUnderWine;
using vrq::test::RunUnix;
using vrq::test::UnixPath;

constexpr DWORD kWaitMs = 120000;
constexpr char kOtherUser[] = "S-1-5-21-1004336348-1177238915-682003330-1001";
constexpr char kPlanted[] = "planted by another user\n";
constexpr char kRewritten[] = "rewritten by another user\n";

std::string SidText(PSID sid) {
  LPSTR text = nullptr;
  if (!sid || !ConvertSidToStringSidA(sid, &text)) return "(none)";
  std::string result = text;
  LocalFree(text);
  return result;
}

// The owner and access list as Windows shows them, in the descriptor language.
std::string Shown(const std::string& path, std::string* owner) {
  DWORD size = 0;
  const SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  GetFileSecurityA(path.c_str(), what, nullptr, 0, &size);
  std::vector<BYTE> buffer(size ? size : 1);
  if (!GetFileSecurityA(path.c_str(), what, buffer.data(), size, &size)) return "(unreadable)";
  PSID sid = nullptr;
  BOOL defaulted = FALSE;
  GetSecurityDescriptorOwner(buffer.data(), &sid, &defaulted);
  *owner = SidText(sid);
  LPSTR text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorA(buffer.data(), SDDL_REVISION_1, what,
                                                            &text, nullptr))
    return "(unreadable)";
  std::string result = text;
  LocalFree(text);
  return result;
}

bool SetFromText(const std::string& path, SECURITY_INFORMATION what, const char* sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &descriptor,
                                                            nullptr))
    return false;
  const bool set = SetFileSecurityA(path.c_str(), what, descriptor) != 0;
  LocalFree(descriptor);
  return set;
}

vrq::ScopedHandle Event(const std::string& name) {
  return vrq::ScopedHandle(CreateEventA(nullptr, TRUE, FALSE, name.c_str()));
}

bool Signal(const std::string& name) {
  vrq::ScopedHandle event = Event(name);
  return event && SetEvent(event.get());
}

bool AwaitSignal(const std::string& name) {
  vrq::ScopedHandle event = Event(name);
  return event && WaitForSingleObject(event.get(), kWaitMs) == WAIT_OBJECT_0;
}

bool WriteThrough(HANDLE file, const char* text) {
  DWORD written = 0;
  return SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0 &&
         WriteFile(file, text, static_cast<DWORD>(strlen(text)), &written, nullptr) &&
         SetEndOfFile(file) && FlushFileBuffers(file);
}

bool WriteNew(const std::string& path, const char* text) {
  vrq::ScopedHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  return file && WriteThrough(file.get(), text);
}

int PlantFolder(const std::string& event, const std::string& folder, const std::string& outside,
                const std::string& owner, const std::string& access) {
  const std::string sub = folder + "\\sub";
  if (!CreateDirectoryA(folder.c_str(), nullptr) || !CreateDirectoryA(sub.c_str(), nullptr))
    return 2;
  CreateDirectoryA(outside.c_str(), nullptr);
  if (!WriteNew(outside + "\\held.vpu", "victim\n") || !WriteNew(sub + "\\held.vpu", kPlanted) ||
      !WriteNew(folder + "\\note.txt", kPlanted) || !WriteNew(folder + "\\vrq_run.lock", ""))
    return 2;
  vrq::ScopedHandle held(CreateFileA((sub + "\\held.vpu").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!held) return 2;

  std::string shown_owner;
  if (access == "open") {
    // Everyone may add and remove entries. Wine keeps no access lists of files: it turns this
    // into the Unix mode, which it shows again as an entry for Everyone.
    SetFromText(folder, DACL_SECURITY_INFORMATION, "D:(A;OICI;FA;;;WD)");
    Shown(folder, &shown_owner);
    if (RunningUnderWine() && Shown(folder, &shown_owner).find(";;;WD)") == std::string::npos)
      RunUnix({"/bin/chmod", "0777", UnixPath(folder)});
  }
  if (owner == "other") {
    const bool set =
        SetFromText(folder, OWNER_SECURITY_INFORMATION, (std::string("O:") + kOtherUser).c_str());
    Shown(folder, &shown_owner);
    printf("SetFileSecurity(owner %s): %s, owner shown: %s\n", kOtherUser,
           set ? "succeeded" : "failed", shown_owner.c_str());
    // Wine keeps no owners of files either: it shows the Unix owner, the running user for its
    // own uid and ANONYMOUS LOGON (S-1-5-7) for any other. Another uid it is, then.
    if (RunningUnderWine() && shown_owner != kOtherUser)
      RunUnix({"/bin/chown", "4242", UnixPath(folder)});
  }
  printf("planted %s: %s\n", folder.c_str(), Shown(folder, &shown_owner).c_str());
  printf("owner shown: %s\n", shown_owner.c_str());
  fflush(stdout);

  if (!Signal(event + ".planted")) return 2;
  if (!AwaitSignal(event + ".swap")) return 3;
  held.reset();
  DeleteFileA((sub + "\\held.vpu").c_str());
  RemoveDirectoryA(sub.c_str());
  if (RunningUnderWine()) RunUnix({"/bin/rm", "-rf", UnixPath(sub)});
  if (RunningUnderWine()) RunUnix({"/bin/ln", "-s", UnixPath(outside), UnixPath(folder) + "/sub"});
  const DWORD attributes = GetFileAttributesA(sub.c_str());
  printf("link in place of sub: %s\n",
         attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
             ? "yes"
             : "no");
  fflush(stdout);
  return Signal(event + ".swapped") ? 0 : 2;
}

int PlantFiles(const std::string& event, const std::string& folder,
               const std::vector<std::string>& names) {
  std::vector<vrq::ScopedHandle> held;
  for (const std::string& name : names) {
    held.emplace_back(CreateFileA((folder + "\\" + name).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!held.back() || !WriteThrough(held.back().get(), kPlanted)) return 2;
  }
  if (!Signal(event + ".planted")) return 2;
  if (!AwaitSignal(event + ".rewrite")) return 3;
  for (vrq::ScopedHandle& file : held) WriteThrough(file.get(), kRewritten);
  if (!Signal(event + ".rewritten")) return 2;
  return AwaitSignal(event + ".release") ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 7 && std::string(argv[2]) == "folder")
    return PlantFolder(argv[1], argv[3], argv[4], argv[5], argv[6]);
  if (argc >= 5 && std::string(argv[2]) == "files")
    return PlantFiles(argv[1], argv[3], std::vector<std::string>(argv + 4, argv + argc));
  fprintf(stderr,
          "usage: storage_planter EVENT folder FOLDER OUTSIDE other|own open|closed\n"
          "       storage_planter EVENT files FOLDER NAME...\n");
  return 2;
}
