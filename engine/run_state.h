// The run state of one setup run: the record that every part of the engine reads and changes.
// Defaults are those in force before the command line is read.
#pragma once

#include <cstdint>
#include <string>

#include "config/os_flags.h"
#include "config/path_variables.h"
#include "config/setup_log.h"
#include "base/engine_build.h"
#include "base/file_bitmap.h"
#include "base/languages.h"
#include "engine/operations.h"
#include "network/connection_settings.h"
#include "system/restart_lists.h"

namespace vrq {

// UI modes.
enum : int { kUiWizard = 0, kUiProgressOnly = 1, kUiSilent = 2, kUiVerySilent = 3 };

// Parts of the product, as bits of the wanted-parts set.
enum : int { kPartBitProgram = 0, kPartBitVps = 1, kPartBitNews = 2, kPartBitSetup = 3 };
constexpr int kPartCount = 4;
// The "npd" part type lies outside the four parts: asking for it alone processes nothing.
constexpr int kPartBitNpd = 4;

// Setup error codes of the run itself.
constexpr uint32_t kSetupSomethingDone = 0x20000000;
constexpr uint32_t kSetupNothingDone = 0x20000001;
constexpr uint32_t kSetupAlreadyRunning = 0x2000000A;
constexpr uint32_t kSetupRebootPending = 0x20000012;
constexpr uint32_t kSetupServerEdition = 0x20000016;
constexpr uint32_t kSetupNeedsInstalledProduct = 0x20000019;
constexpr uint32_t kCancelledByUser = 1223;

class SGW32P {
 public:
  static constexpr const char* kProgramName = "setup_rx_pro";
  static int Build() { return EngineBuild(); }
  static constexpr const char* kProductCode = "rx_pro";
  static constexpr const char* kDefaultProgramFolder = "%PRGFILES%\\Vortiq Software\\Ravix4";

  explicit SGW32P(SetupLog& log);

  SetupLog& log() const { return log_; }

  // Store the operation or download source and log the change.
  void SetOperation(int operation);
  void SetDownloadSource(int source);
  void SetLanguage(LangId language) { m_wLanguage = NormaliseLanguage(language); }

  bool IsOperationOffered(int operation) const { return m_offeredOps.Test(operation); }

  int m_nOperation = INST_OP_UNKNOWN;
  int DldSrc = kDldSrcNone;
  int m_nUiMode = kUiWizard;
  bool m_bAlreadyInstalled = false;
  int m_nInstalledVersion = -1;
  uint32_t m_dwResult = 0;
  bool m_bSomethingDone = false;
  LangId m_wLanguage = kLangEnglish;
  bool m_bNoLog = false;
  bool m_bNeedReboot = false;
  bool m_bRebootAllowed = true;
  bool m_bAskForReboot = true;
  bool m_bConfirmQuit = true;
  // Bit n offers operation n in the wizard's maintenance page.
  FileBitmap m_offeredOps{32, false};
  // Parts to process, bit kPartBit*; the run's package store plans from this very set.
  FileBitmap m_partsWanted{kPartCount, true};
  std::string m_strSourcePath;
  std::string m_strProgramFolder;
  std::string m_strStorageFolder;
  std::string m_strOemId;
  std::string m_strOemBundle;
  std::string m_strSaveLogPath;
  std::string m_strPushRequest;
  uint32_t m_hwndParent = 0;
  bool m_bTrayIcon = false;
  bool m_bOverwrite = false;
  std::string m_strUpdSvcAccount;
  std::string m_strUpdSvcPassword;
  int m_nLogVerbosity = lvl::vrb;

  // Settings (defaults here; loaded from the registry, setup.ini and admin.ini).
  std::string m_strProductCode;
  int m_nDownloadSpeed = 33;
  int m_nWininetTimeout = 60;
  uint32_t m_nLastCheckTime = 0;
  std::string m_strSvcAccount;
  std::string m_strSvcPassword;
  bool m_bScheduleBoottimeScan = false;
  bool m_bRunPopWiz = true;
  std::string m_strIsaServerFolder;
  bool m_bIsaServerFound = false;
  std::string m_strComputerName;
  std::string m_strRegisteredOwner;
  std::string m_strRegisteredOrganization;
  ConnectionSettings m_connection;
  ServerListSettings m_serverList;

  std::string m_strCommandLine;  // as built from the process and admin.ini, unmasked
  int m_nWizardTitleString = 0;  // string id replacing the wizard's title, 0 for none
  std::string m_strRunTitle;
  std::string m_strProductKey;   // product registry key under HKEY_LOCAL_MACHINE
  std::string m_strGuid;
  // Learned at start when the download source is the Internet, for the statistics report.
  std::string m_strLocalHostName;
  std::string m_strLocalHostAddress;
  // Moves and deletions for the next restart, handed to Windows at the finish.
  RestartLists m_restartLists;
  uint32_t m_osFlags = 0;        // OS flag bits, see config/os_flags.h
  OsVersion m_osVersion;
  SystemFolders m_systemFolders;

 private:
  SetupLog& log_;
};

}  // namespace vrq
