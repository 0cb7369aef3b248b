#include "engine/setup_run.h"

#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include "base/file_listing.h"
#include "base/path_join.h"
#include "config/ini_file.h"
#include "config/path_variables.h"
#include "config/run_message_variables.h"
#include "engine/command_line.h"
#include "engine/push_request.h"
#include "engine/restart_marker.h"
#include "engine/restart_question.h"
#include "engine/statistics_sender.h"
#include "packages/catalogue.h"
#include "packages/package_table.h"
#include "network/error_codes.h"
#include "network/guid_text.h"
#include "system/handles.h"
#include "system/programs.h"
#include "system/system_information.h"
#include "system/temporary_files.h"
#include "ui/string_ids.h"
#include "ui/string_table.h"
#include "ui/user_interface.h"
#include "update/setup_interface.h"

namespace vrq {
namespace {

constexpr char kProductName[] = "Ravix! Antivirus";
constexpr char kProductKey[] = "Software\\Vortiq Software\\Ravix\\4.0";
constexpr char kOemProductKeyFormat[] = "Software\\Vortiq Software\\Ravix\\%s\\4.0";
// A Windows Installer product that the finish removes wherever it finds it.
constexpr char kInstallerProductCode[] = "{773410C0-7622-4949-A598-2F671CF337EA}";
constexpr char kInstallerProductKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
    "{773410C0-7622-4949-A598-2F671CF337EA}";

// InitCommonControlsEx needs comctl32.dll 4.70 (Internet Explorer 3); Windows 95 and NT 4 come
// with 4.00, whose InitCommonControls registers the same classes.
void InitCommonControlsOfAnyVersion() {
  using InitEx = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  auto init_ex = reinterpret_cast<InitEx>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("comctl32.dll"), "InitCommonControlsEx")));
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
  if (!init_ex || !init_ex(&controls)) InitCommonControls();
}

}  // namespace

void LogTransferCounters(SetupLog& log, const Syncer& transport) {
  log.Log(lvl::nrm, cat::package, "Transferred files: %d", transport.files());
  log.Log(lvl::nrm, cat::package, "Transferred bytes: %d", transport.bytes());
  log.Log(lvl::nrm, cat::package, "Transfer time: %d ms", transport.milliseconds());
}

uint32_t SetupRun::Execute(const std::string& process_arguments) {
  settings_.ReadMachineDefaults();
  const bool started = Start(process_arguments);
  // The rich-edit library serves the log viewer; it stays loaded for the whole run.
  ScopedLibrary rich_edit("RICHED32.DLL");
  if (started) {
    uint32_t lock = process_.LockInstance();
    if (lock != 0) {
      log_.Log(lvl::min, cat::general, "LockInstance failed: 0x%08X", lock);
      state_.m_dwResult = lock;
    } else {
      // What killed runs left beside their destinations goes before this run places its own.
      RemoveLeftoverTemporaryFiles(state_);
      CheckIfInstalled();
      Operate();
    }
  }
  Finish();
  return state_.m_dwResult;
}

bool SetupRun::Start(const std::string& process_arguments) {
  log_.LogStarted();
  log_.Log(lvl::min, cat::general, "Running %s-%x (%d)", SGW32P::kProgramName, SGW32P::Build(),
           SGW32P::Build());
  LogSystemInformation(state_);

  InitCommonControlsOfAnyVersion();

  IniFile source_admin_ini(ExpandPath(state_, ".", "admin.ini"));
  state_.m_strCommandLine =
      BuildCommandLine(process_arguments, source_admin_ini.GetString("Admin", "CmdLine", ""));
  log_.Log(lvl::min, cat::general, "Cmdline: %s",
           MaskCommandLineForLog(state_.m_strCommandLine).c_str());
  arguments_ = SplitCommandLine(state_.m_strCommandLine,
                                [](unsigned char c) { return IsDBCSLeadByte(c) != FALSE; });
  RunFirstPass(arguments_, state_,
               [this](const std::string& path) { return ExpandPath(state_, path); });

  state_.SetLanguage(state_.m_wLanguage);
  ReadInstalledVersion();
  SetRunTitle();
  // Nothing may go on without the folder: "%TEMP%" would name the root of the drive.
  const uint32_t storage = storage_.Create();
  if (storage != 0) {
    log_.Log(lvl::min, cat::general, "CreateStorageFolder failed: 0x%08X", storage);
    state_.m_dwResult = storage;
    return false;
  }
  return true;
}

void SetupRun::ReadInstalledVersion() {
  char key[MAX_PATH];
  if (state_.m_strOemId.empty())
    lstrcpynA(key, kProductKey, sizeof key);
  else
    wsprintfA(key, kOemProductKeyFormat, state_.m_strOemId.substr(0, 200).c_str());
  state_.m_strProductKey = key;

  RegKey product;
  DWORD version = 0;
  state_.m_nInstalledVersion = -1;
  if (product.Open(HKEY_LOCAL_MACHINE, key) == 0 && product.ReadDword("SetupVersion", &version) == 0)
    state_.m_nInstalledVersion = static_cast<int>(version);
  log_.Log(lvl::min, cat::general, "Old version: %lx (%ld)",
           static_cast<unsigned long>(state_.m_nInstalledVersion),
           static_cast<long>(state_.m_nInstalledVersion));
}

void SetupRun::SetRunTitle() {
  std::string format = LoadRunString(IDS_SETUP_TITLE_FMT, state_.m_wLanguage);
  if (format.empty()) format = LoadRunString(IDS_SETUP_TITLE_FMT, kLangEnglish);
  state_.m_strRunTitle = StringPrintf(format.c_str(), kProductName);
}

void SetupRun::CheckIfInstalled() {
  state_.m_bAlreadyInstalled = state_.m_nInstalledVersion >= 0;
  if (state_.m_bAlreadyInstalled) {
    RegKey product;
    std::string folder;
    if (product.Open(HKEY_LOCAL_MACHINE, state_.m_strProductKey) == 0)
      product.ReadString("Ravix4ProgramFolder", &folder);
    if (folder.empty()) {
      state_.m_bAlreadyInstalled = false;
      log_.Log(lvl::vrb, cat::general, "Install check: Program folder does NOT exist in registry");
    } else {
      std::string program = folder + (folder.back() == '\\' ? "" : "\\") + "rxhRavix.exe";
      if (!FileExists(program)) {
        state_.m_bAlreadyInstalled = false;
        log_.Log(lvl::vrb, cat::general, "Install check: '%s' does NOT exist", program.c_str());
      }
    }
  } else {
    log_.Log(lvl::vrb, cat::general, "Install check: SetupVersion does NOT exist");
  }
  log_.Log(lvl::nrm, cat::general, "SGW32P::CheckIfInstalled set m_bAlreadyInstalled to %d",
           state_.m_bAlreadyInstalled ? 1 : 0);
}

void SetupRun::Operate() {
  switch (state_.m_nOperation) {
    case INST_OP_VERSION:
      ShowVersion();
      return;
    case INST_OP_INSTALL:
      state_.m_bAlreadyInstalled = false;
      [[fallthrough]];
    case INST_OP_UNKNOWN:
    case INST_OP_CHANGE:
      if (state_.DldSrc != kDldSrcSfx) state_.SetDownloadSource(kDldSrcInet);
      break;
    case INST_OP_GETVPUS:
      state_.m_bAlreadyInstalled = false;
      break;
    default:
      break;
  }
  if (state_.DldSrc == kDldSrcInet) LearnLocalHostIdentity();
  if (state_.m_bAlreadyInstalled)
    ContinueInstalled();
  else
    ContinueNotInstalled();
}

void SetupRun::LearnLocalHostIdentity() {
  Syncer temporary(nullptr, nullptr);
  temporary.GetLocalHostIdentity(&state_.m_strLocalHostName, &state_.m_strLocalHostAddress);
  log_.Log(lvl::vrb, cat::system, "Computer DnsName: %s", state_.m_strLocalHostName.c_str());
  log_.Log(lvl::vrb, cat::system, "Computer Ip Addr: %s", state_.m_strLocalHostAddress.c_str());
}

void SetupRun::ConfigureTransport() {
  const ConnectionSettings& net = state_.m_connection;
  syncer_.set_transfer_folder(ExpandPath(state_, "%TEMP%"));
  syncer_.set_language(state_.m_wLanguage);
  // The credentials first, so that SetProxy's log shows whose they are.
  syncer_.SetProxyCredentials(net.proxy_user.c_str(), net.proxy_password.c_str());
  syncer_.SetProxy(net.mode, net.proxy_host.c_str(), net.proxy_port);
  downloader_.temp_folder = ExpandPath(state_, "%TEMP%");
  ApplyServerListSettings(state_.m_serverList, state_.m_strStorageFolder, &downloader_.servers());
}

void SetupRun::ContinueInstalled() {
  store_.installed_components.ClearAll();
  // A listener default that cannot be made explicit is logged; the product keeps its built-in
  // default, so the run goes on.
  settings_.LoadProductSettings();
  settings_.ReadAdminIni();
  RunSecondPass(arguments_, state_);
  ReadInstalledVersion();
  state_.SetLanguage(state_.m_wLanguage);
  SetRunTitle();

  switch (state_.m_nOperation) {
    case INST_OP_CHECKPUSHREQ:
      CheckPushRequest();
      return;
    case INST_OP_PROXYDLG:
      ShowProxyPage();
      return;
    case INST_OP_UPDATESETIFACE:
      state_.m_dwResult = UpdateSetupInterface(state_);
      return;
    case INST_OP_STOPSTAT:
      // A summary that cannot be written leaves the old one to be shown.
      WriteSummaryText(SummarySources());
      [[fallthrough]];
    case INST_OP_SHOWSUMMARY:
      ShowSummary();
      return;
    default:
      if (const uint32_t check = process_.PreRunCheck()) {
        state_.m_dwResult = check;
        return;
      }
      OfferOperationsByBuild();
      // What is installed and current decides what the operation plans and installs.
      store_.SetExistingFilesBitmap();
      PrepareSourceAndRun();
  }
}

void SetupRun::OfferOperationsByBuild() {
  const int installed = state_.m_nInstalledVersion;
  const bool sfx = state_.DldSrc == kDldSrcSfx;
  if (installed > SGW32P::Build()) {
    state_.m_offeredOps.ClearAll();
    state_.m_offeredOps.Set(INST_OP_UNINSTALL);
    state_.m_nWizardTitleString = IDS_UNINSTALL_TITLE;
  } else if (installed == SGW32P::Build() && sfx) {
    state_.m_offeredOps.Clear(INST_OP_UPDATE);
  } else if (installed < SGW32P::Build() && sfx) {
    state_.m_offeredOps.Clear(INST_OP_CHANGE);
  }
}

void SetupRun::ShowProxyPage() {
  const int answer = process_.ShowProxyPage(1);
  if (answer == kPageNotAvailable) {
    NotAvailableYet();
    return;
  }
  state_.m_dwResult = answer == kPageNext ? 0 : kCancelledByUser;
}


void SetupRun::CheckPushRequest() {
  state_.m_dwResult = 0;
  PushRequest request;
  if (!ParsePushRequest(state_.m_strPushRequest, &request) || !IsPushRequestSigned(request))
    return;
  if (HighestPackageVersionInFolder(ExpandPath(state_, "%SETUPPATH%"), request.package) <
      static_cast<int64_t>(request.version))
    state_.m_bSomethingDone = true;
}

void SetupRun::ContinueNotInstalled() {
  settings_.ReadAdminIni();
  RunSecondPass(arguments_, state_);
  if (state_.m_nOperation == INST_OP_GETVPUS) {
    ListPackagesToGet();
    return;
  }
  if (const uint32_t check = process_.PreRunCheck()) {
    state_.m_dwResult = check;
    return;
  }
  if (state_.m_nOperation == INST_OP_UNKNOWN || state_.m_nOperation == INST_OP_UPDATE)
    state_.SetOperation(INST_OP_INSTALL);
  PrepareSourceAndRun();
}

void SetupRun::ListPackagesToGet() {
  // The program packages that hold the selected components' files; the other parts whole.
  FileBitmap packages(kPackageCount, false);
  const FileBitmap files = store_.ComponentFiles(store_.installed_components);
  for (int file = 0; file < kProgramFileCount; ++file)
    if (files.Test(file) && ProgramPackageOfFile(file) >= 0)
      packages.Set(ProgramPackageOfFile(file));
  for (int package = 0; package < kPackageCount; ++package)
    if (kPackageTable[package].part != kPartProgram) packages.Set(package);

  state_.m_bSomethingDone = true;
  state_.m_dwResult = 0;
  store_.package_directory = state_.m_strStorageFolder;
  Catalogue catalogue(store_, log_, state_.m_strStorageFolder);
  uint32_t result = catalogue.LoadProductCatalogue();
  if (result == 0) {
    for (PartRecord& part : store_.parts) catalogue.SetPartInstalled(part);
    result = catalogue.LoadAllPartsVpus();
  }
  if (result != 0) {
    state_.m_dwResult = result;
    return;
  }
  std::vector<std::pair<std::string, uint32_t>> list;
  for (int package = 0; package < kPackageCount; ++package) {
    const PkgInfo* info = store_.package_infos[package].get();
    if (packages.Test(package) && info && !info->versions.empty())
      list.emplace_back(kPackageTable[package].name, info->versions[0].version);
  }
  state_.m_dwResult = settings_.WritePackagesList(list);
}

void SetupRun::PrepareSourceAndRun() {
  ConfigureTransport();  // the settings are all loaded by now
  const int op = state_.m_nOperation;
  if (op == INST_OP_INSTALL && !state_.m_strSaveLogPath.empty())
    log_.StartContinuous(state_.m_strSaveLogPath, lvl::dbg, kLogFormatText, 1);
  log_.Log(lvl::min, cat::general, "GUID: %s", state_.m_strGuid.c_str());

  if (op == INST_OP_INSTALL || op == INST_OP_REPAIR) {
    if (FileExists(RestartMarkerPath(state_))) {
      MessageBoxRequest question;
      question.owner = state_.m_hwndParent;
      question.text = LoadRunString(IDS_ASK_REBOOT_PENDING, state_.m_wLanguage);
      question.caption = LoadRunString(IDS_QUESTION_TITLE, state_.m_wLanguage);
      question.style = MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2;
      if (CurrentUserInterface().ShowMessageBox(question) != kIdYes) {
        state_.m_dwResult = kSetupRebootPending;
        return;
      }
    }
  }

  // Checked before the servers are read: without the product there may be none to read, and
  // the answer must still be that the operation needs an installed product.
  const int operation = state_.m_nOperation;
  if (!state_.m_bAlreadyInstalled && operation != INST_OP_INSTALL && operation != 10) {
    state_.m_dwResult = kSetupNeedsInstalledProduct;
    return;
  }
  const std::string source = state_.m_bAlreadyInstalled ? ExpandPath(state_, "%SETUPPATH%")
                                                         : state_.m_strStorageFolder;
  if (!PrepareServers(source)) return;
  store_.package_directory = source;

  if (state_.m_bAlreadyInstalled && state_.m_nOperation == INST_OP_UNKNOWN &&
      state_.m_nUiMode != kUiVerySilent) {
    if (state_.DldSrc == kDldSrcSfx) {
      if (state_.m_nInstalledVersion == SGW32P::Build()) {
        state_.m_offeredOps.Clear(INST_OP_UPDATE);
      } else if (state_.m_nInstalledVersion > SGW32P::Build()) {
        state_.m_offeredOps.Clear(INST_OP_UPDATE);
        state_.m_offeredOps.Clear(INST_OP_CHANGE);
      } else if (state_.m_nUiMode != kUiWizard) {
        state_.SetOperation(INST_OP_UPDATE);
      }
    }
    if (!process_.MaintenanceSelection()) return;
  }
  state_.m_dwResult = process_.Do(state_.m_nOperation);
}

bool SetupRun::PrepareServers(const std::string& source_folder) {
  ServerDefinitions& servers = downloader_.servers();
  if (state_.DldSrc == kDldSrcSfx) {
    servers.SetPriorities("sfx");
    ServerRecord storage;
    storage.url = ExpandPath(state_, "%TEMP%");
    storage.name = "tmp sfx storage";
    // The package's own folder is always there to take from: without this no server is
    // selectable and a self-extracting installation fetches nothing.
    storage.available = true;
    servers.AddServer(kServersSfx, storage);
    servers.SelectAny(false);
  } else if (state_.DldSrc == kDldSrcInet) {
    servers.SetDefinitionFile(kServersMain, JoinPath(source_folder, "servers.def"));
    servers.SetDefinitionFile(kServersMirror, JoinPath(source_folder, "servers_mirror.def"));
    servers.LoadDefinitions(SGW32P::kProductCode);
    if (!servers.SelectAny(true)) {
      state_.m_dwResult = servers.last_selection_error();
      return false;
    }
  }
  return true;
}

void SetupRun::NotAvailableYet() {
  log_.Log(lvl::min, cat::general, "Operation %s is not available in this build",
           OperationName(state_.m_nOperation));
  state_.m_dwResult = ERROR_CALL_NOT_IMPLEMENTED;
}

void SetupRun::ShowVersion() {
  std::string text = StringPrintf("This setup: %s-%x (%d)\n\n", SGW32P::kProgramName,
                                  SGW32P::Build(), SGW32P::Build());
  text += StringPrintf("IsInstalled: %d\n", state_.m_bAlreadyInstalled ? 1 : 0);
  if (state_.m_bAlreadyInstalled)
    text += StringPrintf("Installed version: %x (%d)\n", state_.m_nInstalledVersion,
                         state_.m_nInstalledVersion);
  if (!state_.m_strOemId.empty()) text += StringPrintf("OemID: %s\n", state_.m_strOemId.c_str());

  MessageBoxRequest box;
  box.owner = state_.m_hwndParent;
  box.text = text;
  box.caption = "Version";
  box.style = MB_OK;
  CurrentUserInterface().ShowMessageBox(box);
  state_.m_dwResult = 0;
}

void SetupRun::ShowSummary() {
  if (state_.m_nUiMode == kUiProgressOnly || state_.m_nUiMode == kUiSilent) {
    SummaryWindowRequest window;
    window.owner = state_.m_hwndParent;
    window.title = state_.m_strRunTitle;
    window.path = SummaryTextPath(state_);
    CurrentUserInterface().ShowSummaryWindow(window);
  }
  state_.m_dwResult = 0;
}

RunSummarySources SetupRun::SummarySources() const {
  return RunSummarySources{state_, syncer_, downloader_.servers(), store_, expand_messages_};
}

void SetupRun::Finish() {
  uint32_t& result = state_.m_dwResult;
  switch (state_.m_nOperation) {
    case INST_OP_UNKNOWN: case INST_OP_VERSION: case INST_OP_UNINSTALL: case INST_OP_CHECKPUSHREQ:
    case INST_OP_UPDATESETIFACE: case INST_OP_STOPSTAT: case INST_OP_SHOWSUMMARY:
    case INST_OP_NP_INSTALLDB: case INST_OP_GETVPUS:
      break;  // these leave the settings as they found them
    default:
      if (!IsReportedError(result)) settings_.SaveSettings();
  }
  // A summary key that cannot be written loses only that key; the run's result stands.
  if (state_.m_nOperation != INST_OP_UNINSTALL) WriteUpdateSummary(SummarySources(), result);
  if (result == 0) result = state_.m_bSomethingDone ? kSetupSomethingDone : kSetupNothingDone;

  LogTransferCounters(log_, syncer_);
  SendStatisticsReport(state_, syncer_, downloader_.servers(), store_);
  CoUninitialize();
  LeaveRestartMarker(state_);
  CommitRestartWork(state_);

  if (result == kSetupSomethingDone)
    log_.Log(lvl::min, cat::general, "Return code: 0x%08X [Something done]", result);
  else if (result == kSetupNothingDone)
    log_.Log(lvl::min, cat::general, "Return code: 0x%08X [Nothing done]", result);
  else
    log_.Log(lvl::min, cat::general, "Return code: 0x%08X [%s]", result,
             ErrorMessageText(result, kLangEnglish, expand_messages_).c_str());
  log_.LogStopped();

  WriteLogFiles();
  RemoveInstallerProduct();

  const bool restart = ConfirmRestart(state_);
  // Nothing of the run's interface stays open past this point (the wizard's window, once there
  // is one, closes here); the lock goes before Windows is asked to restart.
  process_.UnlockInstance();
  if (restart) RestartWindows(state_);
}

void SetupRun::RemoveInstallerProduct() {
  RegKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, kInstallerProductKey) != 0) return;
  // The system's own MsiExec.exe, named with its folder: a bare name is looked for first in the
  // folder the engine was started from, often a download folder where anyone may have left a
  // program of that name to run with the engine's rights.
  const std::string& system = state_.m_systemFolders.system;
  if (system.empty()) return;
  ExecuteProgram(log_, "\"" + JoinPath(system, "MsiExec.exe") + "\" /qn /x" + kInstallerProductCode,
                 false);
}

void SetupRun::WriteLogFiles() {
  const uint32_t result = state_.m_dwResult;
  if (state_.m_nOperation != INST_OP_UNINSTALL &&
      (!state_.m_bNoLog || IsReportedError(result))) {
    const bool failed = IsReportedError(result) && result != kCancelledByUser;
    log_.SaveTo(ExpandPath(state_, "%SETUPPATH%", "setup.log"),
                failed ? lvl::dbg : state_.m_nLogVerbosity, kLogFormatText);
    log_.SaveTo(ExpandPath(state_, "%RWPATH%", "Log\\Setup.log"), state_.m_nLogVerbosity,
                kLogFormatTab);
  }
  if (!state_.m_strSaveLogPath.empty())
    log_.SaveTo(state_.m_strSaveLogPath, lvl::dbg, kLogFormatText);
}

}  // namespace vrq
