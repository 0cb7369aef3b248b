// The checks a run makes before its operation changes anything: can the engine write where it
// must, is an old product generation or an incompatible product in the way, is this a system
// the product may go on, are other antivirus products present. The decisions are portable; what
// they ask of the machine goes through PreRunSystem (the engine's: engine/pre_run_system_win.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/process_environment.h"
#include "engine/run_state.h"

namespace vrq {

// Results the checks end a run with.
constexpr uint32_t kSetupNotEnoughRights = 0x20000008;     // message 2808
constexpr uint32_t kSetupIncompatibleVersion = 0x20000015;  // message 2821
constexpr uint32_t kSetupNeedsInternetExplorer = 0x20000018;  // message 2824

// Texts of the checks (ui/resources).
enum : int {
  kStringQuestionCaption = 2200,
  kStringErrorCaption = 2250,
  kStringIncompatibleProduct = 2261,
  kStringInformationCaption = 2300,
  kStringOdbcMissing = 2809,
  kStringOldGenerationNotRemoved = 22000,
  kStringAskRemoveOldGeneration = 22007,
  kStringOtherAntivirusFound = 22008,
  kStringOtherAntivirusConfirm = 22009,
};

// The keys the write tests make and remove under HKEY_LOCAL_MACHINE.
extern const char kRegistryTestKey[];  // "Software\VORTIQ Software\TestSetup"
extern const char kServiceTestKey[];   // "SYSTEM\CurrentControlSet\Services\TestService"
// The earlier product generation.
extern const char kOldGenerationKey[];           // its `Version` value
extern const char kOldGenerationUninstallKey[];  // its `UninstallString`
// The product code of the edition this one cannot replace.
extern const char kIncompatibleProductCode[];  // "dryx"

// Another antivirus product: present when its key, or the named value in it, exists under
// HKEY_LOCAL_MACHINE.
struct OtherAntivirusProduct {
  const char* name;  // as the user is shown it
  const char* key;
  const char* value;  // null: the key alone
};
extern const OtherAntivirusProduct kOtherAntivirusProducts[];
extern const int kOtherAntivirusProductCount;

// The names of the products present, in table order, each followed by "\r\n".
std::string OtherAntivirusList(const std::function<bool(const char* key, const char* value)>& exists);

// Which step of the registry write test failed.
enum class RegistryTestStep { kNone, kCreate, kOpen, kSetValue };
struct RegistryTestResult {
  RegistryTestStep failed = RegistryTestStep::kNone;
  uint32_t error = 0;
};

enum class OdbcTestResult { kWorks, kLibraryMissing, kFunctionsFailed };

// What the checks ask of the machine; every key is under HKEY_LOCAL_MACHINE.
class PreRunSystem {
 public:
  virtual ~PreRunSystem() = default;
  // Creates the key, opens it, sets the DWORD value "regTest" to 0, deletes the value, closes
  // and deletes the key; the first of the first three calls that failed.
  virtual RegistryTestResult TestRegistryWrite(const char* key) = 0;
  // Creates the key and deletes it again: 0 or the error of the creation.
  virtual uint32_t TestKeyCreation(const char* key) = 0;
  // Creates the file for writing, closes and deletes it: 0 or the error of the creation.
  virtual uint32_t TestFileWrite(const std::string& path) = 0;
  virtual bool KeyOrValueExists(const char* key, const char* value) = 0;
  // A string value of at most `max_chars` characters; empty when missing.
  virtual std::string ReadString(const char* key, const char* value, size_t max_chars) = 0;
  // Runs the command line and waits for it; false when it could not be started.
  virtual bool RunAndWait(const std::string& command_line) = 0;
  virtual void DeleteOutlookExtensionCache() = 0;
  virtual bool IsIeAtLeast(int major, int minor) = 0;
  // Loads the library at the path, allocates an ODBC environment and a connection, frees them.
  virtual OdbcTestResult TestOdbc(const std::string& library) = 0;
  // String `id` of the run language.
  virtual std::string RunString(int id) = 0;
};

// Who sees a message box of the checks.
enum class BoxAudience { kAlways, kNotVerySilent, kWizardOnly };

// Shows the box when the run's interface mode lets its audience see it; kAnswerNone otherwise.
int ShowCheckBox(const SGW32P& state, ProcessEnvironment& env, BoxAudience audience,
                 const std::string& text, const std::string& caption, unsigned style);

// The product's check: write rights, old generation, Internet Explorer, ODBC, the incompatible
// edition. 0 or the result that ends the run.
uint32_t ProductPreRunCheck(SGW32P& state, ProcessEnvironment& env, PreRunSystem& system);

// The edition's own, which follows the product's: server editions, other antivirus products.
uint32_t EditionPreRunCheck(SGW32P& state, ProcessEnvironment& env, PreRunSystem& system);

}  // namespace vrq
