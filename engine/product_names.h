// The fixed names the product installs under: its services, its program group, its uninstall
// entry and start-up entry.
#pragma once

namespace vrq {

constexpr const char kProductTitle[] = "Ravix! Antivirus";  // main service on NT, program group
constexpr const char kProductShortName[] = "Ravix!";        // main service on 9x, uninstall key, Run value
constexpr const char kProductVersionText[] = "4.5";
constexpr const char kProductPublisher[] = "Vortiq Software";
constexpr const char kUpdateServiceName[] = "vrqUpdSv";
constexpr const char kUpdateServiceDisplayName[] = "Ravix! iRXU4 Control Service";
// The class identifier of the product's shell extension (rxhShell.dll).
constexpr const char kShellExtensionClassId[] = "{472083B0-C522-11CF-8763-00608CC02F24}";

}  // namespace vrq
