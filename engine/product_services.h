// The product's two services: what InstallServices installs (portable plan here) and the
// installation itself (product_services_win.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/setup_log.h"

namespace vrq {

struct ServiceFacts {
  uint32_t os_flags;
  bool installing;           // the operation is an installation
  bool standard_shield;      // rx_pro_res_std is installed
  bool admin_ini;            // admin.ini is present and not empty
  std::string program_folder;  // "%ROPATH%" expanded: services run only programs from there
  std::string service_account, service_password;
  std::string update_account, update_password;
};

struct ProductService {
  std::string name, display_name;
  int description_string;
  std::string program;
  std::string dependencies;  // empty: none
  std::string account, password;  // empty account: LocalSystem, started at boot
  bool grant_update_rights;  // the account gets the rights to start programs for users
  bool replace_existing;     // else an existing service is left as it is
  bool sets_restart;         // installing it needs a restart
};

enum : int { kStringMainServiceDescription = 22001, kStringUpdateServiceDescription = 22002 };

// The main service, then (NT family only) the update service.
std::vector<ProductService> ProductServices(const ServiceFacts& facts);

// The rights the update service's own account needs to start the engine for a user.
extern const char* const kUpdateServiceRights[3];

// (Windows only.) Installs each service as planned, stopping and removing an older one first
// and starting the new one when the old one ran; `description` gives the text of a string id.
// Sets *need_restart for the main service. Always 0: failures are logged.
uint32_t InstallProductServices(SetupLog& log, const ServiceFacts& facts,
                                const std::vector<std::string>& descriptions, bool* need_restart);

}  // namespace vrq
