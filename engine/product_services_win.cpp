/*
 * Installs the planned services one by one, each logging its own failures and going on, so the
 * result is always 0. `descriptions` is indexed like the plan: entry 0 for the main service, entry
 * 1 for the update service.
 */
#include "engine/product_services.h"

#include <windows.h>

#include "system/account_rights.h"
#include "system/services.h"

namespace vrq {
namespace {

// Empty optional arguments become null for the service calls.
const char* OrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

}  // namespace

uint32_t InstallProductServices(SetupLog& log, const ServiceFacts& facts,
                                const std::vector<std::string>& descriptions, bool* need_restart) {
  const std::vector<ProductService> services = ProductServices(facts);
  for (size_t i = 0; i < services.size(); ++i) {
    const ProductService& s = services[i];
    const uint32_t os = facts.os_flags;
    // An update leaves an installed service as the administrator may have set it up.
    if (!s.replace_existing && ServiceExists(os, s.name)) continue;
    // Recorded before stopping, so only a service that ran is started again afterwards.
    const bool was_running = ServiceRunning(os, s.name);
    if (was_running) StopServiceAndWait(log, os, s.name);
    // The service is removed before installing, so the install always creates it fresh with the
    // planned settings.
    UninstallService(log, os, s.name);
    // A missing or empty description passes null.
    const char* description = i < descriptions.size() ? OrNull(descriptions[i]) : nullptr;
    if (!s.account.empty()) {
      InstallService(log, os, s.name, s.display_name, description, s.program, OrNull(s.dependencies),
                     s.account.c_str(), s.password.c_str(), SERVICE_AUTO_START);
      if (s.grant_update_rights) {
        for (const char* right : kUpdateServiceRights) {
          // A failed grant is logged and the remaining rights are still tried.
          const uint32_t rc = SetAccountRight(os, s.account, right, true);
          if (rc != 0)
            log.Log(lvl::min, cat::system, "ERROR: Cannot grant %s to %s, code:0x%08X", right,
                    s.account.c_str(), rc);
        }
      }
    } else {
      InstallAutoStartService(log, os, s.name, s.display_name, description, s.program,
                              OrNull(s.dependencies));
    }
    if (was_running) StartServiceAndWait(log, os, s.name);
    // Only ever set to true, never cleared: the caller initialises it. The main service plans
    // this, so any run that does not skip it asks for a restart.
    if (s.sets_restart) {
      *need_restart = true;
      log.Log(lvl::vrb, cat::system, "Reboot set by non-installed service \"%s\"", s.name.c_str());
    }
  }
  return 0;
}

}  // namespace vrq
