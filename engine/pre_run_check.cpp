/*
 * Runs the checks that can end a setup run before anything changes, asking the machine only
 * through PreRunSystem and the user only through ShowCheckBox. ProductPreRunCheck tests registry
 * and folder write rights, removes or refuses an old generation, warns about Internet Explorer and
 * ODBC, and refuses the incompatible edition. EditionPreRunCheck then refuses server systems and
 * asks about other antivirus products. Each returns 0 to go on, or the result that ends the run.
 * Boxes appear only in wizard mode; elsewhere ShowCheckBox returns kAnswerNone, which every check
 * here treats as consent.
 */
#include "engine/pre_run_check.h"

#include <strings.h>

#include <vector>

#include "config/path_variables.h"
#include "ui/user_interface.h"

namespace vrq {

const char kRegistryTestKey[] = "Software\\VORTIQ Software\\TestSetup";
const char kServiceTestKey[] = "SYSTEM\\CurrentControlSet\\Services\\TestService";
const char kOldGenerationKey[] = "Software\\Vortiq Software\\Ravix32";
const char kOldGenerationUninstallKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ravix32";
// Compared without regard to case with the product key's "Product" value.
const char kIncompatibleProductCode[] = "dryx";

// Each entry is found by its key alone when value is null, else by the named value in that key.
const OtherAntivirusProduct kOtherAntivirusProducts[] = {
    {"McAfee VirusScan",
     "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{E4DC62CE-5F95-11D6-B254-00C04FF4B435}",
     "UninstallString"},
    {"Norton Antivirus", "SYSTEM\\CurrentControlSet\\Services\\NavRt", nullptr},
    {"Symantec Antivirus", "SYSTEM\\CurrentControlSet\\Services\\SavRt", nullptr},
    {"Kaspersky Antivirus",
     "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{7F5E2A5A-92C5-4DF1-808D-1688C50CBFEE}",
     "UninstallString"},
    {"PC-Cillin 2003 10.0",
     "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{CA7FDA46-DFA8-4748-8F2E-8864E545735B}",
     "UninstallString"},
};
// Derived from the array's size, so it follows the table.
const int kOtherAntivirusProductCount =
    static_cast<int>(sizeof kOtherAntivirusProducts / sizeof kOtherAntivirusProducts[0]);

namespace {

// Message box styles (the Windows values).
enum : unsigned {
  // Styles are combined with |: a yes-or-no question box is 0x4 | 0x20, which is 0x24.
  kBoxOk = 0x0,
  kBoxYesNo = 0x4,
  kBoxIconError = 0x10,
  kBoxIconQuestion = 0x20,
  kBoxIconInformation = 0x40,
};

// The old generation's uninstall command is read with at most this many characters.
constexpr size_t kUninstallCommandChars = 520;
constexpr size_t kProductCodeChars = 260;

const char kProductCaption[] = "Ravix! Antivirus";

bool IsUpdateOperation(int operation) {
  return operation == INST_OP_UPDATE || operation == INST_OP_UPDATE_GET_PACKAGES ||
         operation == INST_OP_UPDATE_INSTALL_PACKAGES;
}

// Steps 2 and 3: the keys an installation writes under HKEY_LOCAL_MACHINE. False when one
// cannot be written (logged).
bool CanWriteMachineKeys(SGW32P& state, PreRunSystem& system) {
  const RegistryTestResult registry = system.TestRegistryWrite(kRegistryTestKey);
  const char* failed = nullptr;
  // Only the first failing step is reported, and its verb fills the log line.
  switch (registry.failed) {
    case RegistryTestStep::kCreate: failed = "create"; break;
    case RegistryTestStep::kOpen: failed = "open"; break;
    // Setting the value is what the line calls reading.
    case RegistryTestStep::kSetValue: failed = "read"; break;
    case RegistryTestStep::kNone: break;
  }
  if (failed) {
    state.log().Log(lvl::min, cat::registry,
                    "ERROR!:Cannot %s registry HKLM\\%s, error code: 0x%08X", failed,
                    kRegistryTestKey, registry.error);
    return false;
  }
  // A second key, under Services, must also be creatable; a nonzero result is the creation's
  // error.
  if (const uint32_t error = system.TestKeyCreation(kServiceTestKey)) {
    state.log().Log(lvl::min, cat::registry,
                    "ERROR!:Cannot access registry HKLM\\%s, error code: 0x%08X",
                    kServiceTestKey, error);
    return false;
  }
  return true;
}

// Step 5: the product's folders of an installed product take new files.
bool CanWriteProductFolders(SGW32P& state, PreRunSystem& system) {
  std::vector<std::string> folders = {"%RWPATH%"};
  // %ROPATH% is tested only when the program part is wanted; the first folder whose test file
  // cannot be created ends the check.
  if (state.m_partsWanted.Test(kPartBitProgram)) folders.push_back("%ROPATH%");
  for (const std::string& folder : folders) {
    const std::string path = ExpandPath(state, folder, "setuptest.tmp");
    if (system.TestFileWrite(path) != 0) {
      state.log().Log(lvl::min, cat::file, "ERROR!:Cannot write %s", path.c_str());
      return false;
    }
  }
  return true;
}

// Step 6.1: the earlier generation is removed through its own uninstaller first. 0 or
// kSetupIncompatibleVersion.
uint32_t RemoveOldGeneration(SGW32P& state, ProcessEnvironment& env, PreRunSystem& system) {
  // No Version value under the old key means no old generation is installed.
  if (!system.KeyOrValueExists(kOldGenerationKey, "Version")) return 0;
  state.log().Log(lvl::min, cat::general, "ERROR!:Old Ravix! version installed");
  // Without a wizard nobody is asked: that counts as consent.
  const int answer = ShowCheckBox(state, env, BoxAudience::kWizardOnly,
                                  system.RunString(kStringAskRemoveOldGeneration),
                                  system.RunString(kStringQuestionCaption),
                                  kBoxYesNo | kBoxIconQuestion);
  if (answer != kAnswerNone && answer != kIdYes) return kSetupIncompatibleVersion;
  // A command line only an administrator can have written; it is run as it stands.
  const std::string command =
      system.ReadString(kOldGenerationUninstallKey, "UninstallString", kUninstallCommandChars);
  // The uninstaller's own result is not looked at: success is judged only by whether the Version
  // value is gone afterwards.
  if (!command.empty()) system.RunAndWait(command);
  system.DeleteOutlookExtensionCache();
  if (!system.KeyOrValueExists(kOldGenerationKey, "Version")) return 0;
  ShowCheckBox(state, env, BoxAudience::kWizardOnly,
               system.RunString(kStringOldGenerationNotRemoved),
               system.RunString(kStringErrorCaption), kBoxOk | kBoxIconError);
  return kSetupIncompatibleVersion;
}

// Step 6.3: the product keeps its records through ODBC; a machine without it is warned, not
// refused.
void CheckOdbc(SGW32P& state, ProcessEnvironment& env, PreRunSystem& system) {
  // The library is looked for in the %SYS% folder; the log line tells a missing library apart from
  // failing calls.
  const OdbcTestResult odbc = system.TestOdbc(ExpandPath(state, "%SYS%", "odbc32.dll"));
  if (odbc == OdbcTestResult::kWorks) return;
  state.log().Log(lvl::min, cat::general, odbc == OdbcTestResult::kLibraryMissing
                                              ? "WARNING!:ODBC32.dll not found"
                                              : "WARNING!:ODBC functions failed");
  ShowCheckBox(state, env, BoxAudience::kWizardOnly, system.RunString(kStringOdbcMissing),
               system.RunString(kStringInformationCaption), kBoxOk | kBoxIconInformation);
}

std::string ReplacePlaceholder(std::string text, const std::string& with) {
  // Only the first "%s" is replaced; a text without one comes back unchanged.
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, with);
  return text;
}

}  // namespace

std::string OtherAntivirusList(
    const std::function<bool(const char* key, const char* value)>& exists) {
  std::string list;
  // exists is asked once per product, in table order.
  for (const OtherAntivirusProduct& product : kOtherAntivirusProducts)
    if (exists(product.key, product.value)) list += std::string(product.name) + "\r\n";
  return list;
}

int ShowCheckBox(const SGW32P& state, ProcessEnvironment& env, BoxAudience audience,
                 const std::string& text, const std::string& caption, unsigned style) {
  // Example: kNotVerySilent shows the box in every mode but kUiVerySilent.
  const bool shown = audience == BoxAudience::kAlways ||
                     (audience == BoxAudience::kNotVerySilent && state.m_nUiMode != kUiVerySilent) ||
                     (audience == BoxAudience::kWizardOnly && state.m_nUiMode == kUiWizard);
  return shown ? env.MessageBox(text, caption, style) : kAnswerNone;
}

uint32_t ProductPreRunCheck(SGW32P& state, ProcessEnvironment& env, PreRunSystem& system) {
  const int operation = state.m_nOperation;
  // An update of the database or the news alone touches no product file.
  if (IsUpdateOperation(operation) && !state.m_partsWanted.Test(kPartBitSetup) &&
      !state.m_partsWanted.Test(kPartBitProgram))
    return 0;

  // Failing rights are reported and also returned, ending the run before any old-generation or
  // product check.
  if (!CanWriteMachineKeys(state, system)) {
    env.ReportError(kSetupNotEnoughRights, false);
    return kSetupNotEnoughRights;
  }

  // An installed product only has its folders tested, and only for INST_OP_UPDATE_GET_PACKAGES or
  // INST_OP_UNKNOWN; the old-generation, Internet Explorer and ODBC checks are for a first
  // installation.
  if (state.m_bAlreadyInstalled) {
    if ((operation == INST_OP_UPDATE_GET_PACKAGES || operation == INST_OP_UNKNOWN) &&
        !CanWriteProductFolders(state, system))
      return kSetupNotEnoughRights;
  } else {
    // A nonzero result from the old generation's removal ends the run; the Internet Explorer and
    // ODBC checks after it only warn.
    if (const uint32_t result = RemoveOldGeneration(state, env, system)) return result;
    // The product's help and pages need it; without it the installation still goes on.
    if (!system.IsIeAtLeast(4, 1)) env.ReportError(kSetupNeedsInternetExplorer, false);
    CheckOdbc(state, env, system);
  }

  // Runs whether or not the product is installed; a missing value reads as empty and passes.
  const std::string product =
      system.ReadString(state.m_strProductKey.c_str(), "Product", kProductCodeChars);
  if (strcasecmp(product.c_str(), kIncompatibleProductCode) == 0) {
    ShowCheckBox(state, env, BoxAudience::kWizardOnly,
                 system.RunString(kStringIncompatibleProduct), kProductCaption, kBoxOk);
    return kSetupIncompatibleVersion;
  }
  return 0;
}

uint32_t EditionPreRunCheck(SGW32P& state, ProcessEnvironment& env, PreRunSystem& system) {
  // A server system is refused before any registry value is read.
  if (TestOsFlag(state.m_osFlags, kOsServer)) {
    env.ReportError(kSetupServerEdition, false);
    return kSetupServerEdition;
  }
  const std::string others = OtherAntivirusList(
      [&system](const char* key, const char* value) { return system.KeyOrValueExists(key, value); });
  // When no other product is found, no box is shown.
  if (others.empty()) return 0;
  const int first = ShowCheckBox(
      state, env, BoxAudience::kWizardOnly,
      ReplacePlaceholder(system.RunString(kStringOtherAntivirusFound), others), kProductCaption,
      kBoxYesNo);
  // Only an explicit No cancels: without the wizard both boxes return kAnswerNone and the run goes
  // on. Example: Yes and then No cancels at the second box.
  if (first == kIdNo) return kCancelledByUser;
  const int second =
      ShowCheckBox(state, env, BoxAudience::kWizardOnly,
                   system.RunString(kStringOtherAntivirusConfirm), kProductCaption, kBoxYesNo);
  if (second == kIdNo) return kCancelledByUser;
  return 0;
}

}  // namespace vrq
