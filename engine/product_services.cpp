/*
 * Plans the product's services from the facts of the run: the main service always, and on the NT
 * family an update service after it. The list is plain data; InstallProductServices walks it in
 * order.
 */
#include "engine/product_services.h"

#include "base/path_join.h"
#include "config/os_flags.h"
#include "engine/product_names.h"

namespace vrq {

// Granted only to an update service that runs under its own account.
const char* const kUpdateServiceRights[3] = {"SeTcbPrivilege", "SeIncreaseQuotaPrivilege",
                                             "SeAssignPrimaryTokenPrivilege"};

std::vector<ProductService> ProductServices(const ServiceFacts& facts) {
  const bool nt = TestOsFlag(facts.os_flags, kOsNt);
  ProductService main;
  // NT gets the long title, 9x the short name, used for both name and display name.
  main.name = main.display_name = nt ? kProductTitle : kProductShortName;
  main.description_string = kStringMainServiceDescription;
  main.program = JoinPath(facts.program_folder, "rxhServ.exe");
  if (nt) {
    // Dependencies exist only on NT; with the standard shield installed, an extra dependency is
    // added whose name differs for XP and later.
    if (!facts.standard_shield)
      main.dependencies = "RpcSS;";
    else
      main.dependencies = TestOsFlag(facts.os_flags, kOsWinXpOrLater) ? "vrqMon2;RpcSS;" : "vrqMon;RpcSS;";
  }
  // An account is taken only from admin.ini; otherwise the empty account makes the service run as
  // LocalSystem.
  if (facts.admin_ini && !facts.service_account.empty()) {
    main.account = facts.service_account;
    main.password = facts.service_password;
  }
  main.grant_update_rights = false;
  main.replace_existing = facts.installing;
  main.sets_restart = true;
  std::vector<ProductService> services = {main};
  // 9x plans the main service only.
  if (!nt) return services;

  ProductService update;
  update.name = kUpdateServiceName;
  update.display_name = kUpdateServiceDisplayName;
  update.description_string = kStringUpdateServiceDescription;
  update.program = JoinPath(facts.program_folder, "vrqUpdSv.exe");
  if (facts.admin_ini && !facts.update_account.empty()) {
    update.account = facts.update_account;
    update.password = facts.update_password;
    // Only an update service with its own account gets the extra rights; LocalSystem needs none.
    update.grant_update_rights = true;
  } else {
    update.grant_update_rights = false;
  }
  update.replace_existing = facts.installing;
  update.sets_restart = false;
  services.push_back(update);
  return services;
}

}  // namespace vrq
