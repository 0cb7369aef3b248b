// The program of the installer a user downloads: it checks the payload appended to its own file
// (signature/installer_payload.h), unpacks it into a new private folder under the temporary
// folder, checks the setup engine's signature there with the key every program of the product
// trusts, runs the engine on that folder with the installer's own arguments after
// "/sfxstorage FOLDER" (and "/sfx" when it carries the whole installation set), waits for it,
// removes the folder and ends with the engine's code, or with one of its own codes below
// (publisher/README.md lists them).
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/command_line.h"
#include "product/private_folder_win.h"
#include "signature/file_signature.h"
#include "signature/installer_payload.h"
#include "system/handle_stream_win.h"
#include "system/handles.h"

namespace vrq {
namespace {

constexpr DWORD kInstallerDamaged = 0x2000FF01;     // truncated or altered: nothing started
constexpr DWORD kEngineNotSigned = 0x2000FF02;      // the engine's signature does not verify
constexpr DWORD kCannotUnpack = 0x2000FF03;         // the temporary folder cannot take the files
constexpr DWORD kEngineDidNotStart = 0x2000FF04;    // CreateProcess failed
constexpr char kEngineName[] = "setup_rx_pro.exe";
constexpr char kCaption[] = "Ravix! Antivirus Setup";
constexpr size_t kCopyPiece = 64 * 1024;

struct Run {
  std::string arguments;  // as received, after the program's own name
  bool silent = false;
};

Run ReadCommandLine() {
  const char* text = GetCommandLineA();
  // The program's name: quoted up to the next quote, else up to the first blank.
  if (*text == '"') {
    ++text;
    while (*text && *text != '"') ++text;
    if (*text) ++text;
  } else {
    while (*text && *text != ' ' && *text != '\t') ++text;
  }
  while (*text == ' ' || *text == '\t') ++text;
  Run run;
  run.arguments = text;
  for (const std::string& argument : SplitCommandLine(run.arguments)) {
    const std::string name = NormaliseSwitch(argument);
    if (lstrcmpiA(name.c_str(), "/silent") == 0 || lstrcmpiA(name.c_str(), "/verysilent") == 0)
      run.silent = true;
  }
  return run;
}

DWORD Fail(const Run& run, DWORD code, const std::string& text) {
  if (!run.silent) MessageBoxA(nullptr, text.c_str(), kCaption, MB_OK | MB_ICONERROR);
  return code;
}

std::string ErrorText(DWORD error) {
  char buffer[512] = "";
  if (!FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                      buffer, sizeof buffer, nullptr))
    wsprintfA(buffer, "error %lu", error);
  return buffer;
}

// Copies one file of the payload into the folder; 0 or the Windows error code.
DWORD UnpackFile(ByteStream& installer, const InstallerEntry& entry, const std::string& folder) {
  const std::string path = folder + "\\" + entry.name;
  ScopedHandle out(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out) return GetLastError();
  if (!installer.Seek(entry.offset, kSeekSet)) return ERROR_READ_FAULT;
  std::vector<uint8_t> piece(kCopyPiece);
  for (uint32_t left = entry.size; left > 0;) {
    const DWORD want = left < piece.size() ? left : static_cast<DWORD>(piece.size());
    if (!installer.ReadExact(piece.data(), want)) return ERROR_READ_FAULT;
    DWORD written = 0;
    if (!WriteFile(out.get(), piece.data(), want, &written, nullptr)) return GetLastError();
    if (written != want) return ERROR_DISK_FULL;
    left -= want;
  }
  return CloseHandle(out.release()) ? 0 : GetLastError();
}

// Starts the engine held open against changes since its check, waits and gives its code.
DWORD RunEngine(const Run& run, const std::string& folder, bool offline, ScopedHandle& held_engine,
                DWORD* exit_code) {
  const std::string engine = folder + "\\" + kEngineName;
  std::string command = "\"" + engine + "\" /sfxstorage \"" + folder + "\"";
  if (offline) command += " /sfx";
  if (!run.arguments.empty()) command += " " + run.arguments;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(engine.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr,
                      folder.c_str(), &startup, &process))
    return GetLastError();
  held_engine.reset();
  ScopedHandle process_handle(process.hProcess), thread(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  if (!GetExitCodeProcess(process.hProcess, exit_code)) return GetLastError();
  return 0;
}

DWORD Install(const Run& run) {
  char self[MAX_PATH] = "";
  const DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
  if (n == 0 || n >= sizeof self)
    return Fail(run, kInstallerDamaged, "The setup cannot find its own file.");
  ScopedHandle own(CreateFileA(self, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!own)
    return Fail(run, kInstallerDamaged, "The setup cannot read its own file: " + ErrorText(GetLastError()));
  HandleStream installer(own.get());
  InstallerContents contents;
  const InstallerCheck check = ReadInstallerPayload(installer, &contents);
  bool has_engine = false;
  for (const InstallerEntry& entry : contents.entries)
    has_engine = has_engine || lstrcmpiA(entry.name.c_str(), kEngineName) == 0;
  if (check != InstallerCheck::kOk || !has_engine)
    return Fail(run, kInstallerDamaged,
                std::string("This setup cannot run: ") +
                    (check != InstallerCheck::kOk ? InstallerCheckText(check) : "it carries no setup engine") +
                    ".\nPlease download it again.");

  std::string folder;
  if (const DWORD error = CreatePrivateFolder(&folder))
    return Fail(run, kCannotUnpack, "The setup cannot make its folder in the temporary folder: " + ErrorText(error));
  for (const InstallerEntry& entry : contents.entries) {
    if (const DWORD error = UnpackFile(installer, entry, folder)) {
      RemovePrivateFolder(folder);
      return Fail(run, kCannotUnpack, "The setup cannot unpack " + entry.name + " into " + folder + ": " + ErrorText(error));
    }
  }
  // From the check to the start nobody may change the engine: it is held without write sharing.
  const std::string engine = folder + "\\" + kEngineName;
  ScopedHandle held(CreateFileA(engine.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  bool verified = false;
  if (held) {
    HandleStream stream(held.get());
    verified = VerifyFileSignatureReduced(stream);
  }
  if (!verified) {
    held.reset();
    RemovePrivateFolder(folder);
    return Fail(run, kEngineNotSigned, "The setup engine in this installer is not signed by the publisher. Nothing was started.");
  }
  DWORD exit_code = 0, result = 0;
  const DWORD start_error = RunEngine(run, folder, (contents.flags & kInstallerOffline) != 0, held, &exit_code);
  held.reset();
  if (start_error) {
    result = Fail(run, kEngineDidNotStart, "The setup engine could not be started: " + ErrorText(start_error));
  } else {
    result = exit_code;
  }
  RemovePrivateFolder(folder);
  return result;
}

}  // namespace
}  // namespace vrq

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const vrq::Run run = vrq::ReadCommandLine();
  return static_cast<int>(vrq::Install(run));
}
