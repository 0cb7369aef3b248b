// The object that stands for the product in the Security Center of Windows XP and later: an
// instance of the WMI class AntiVirusProduct, named by its instance GUID. Portable, so that the
// object's path is plain code with native tests (system/security_center_win.cpp uses it).
#pragma once

#include <cstdint>
#include <string>

namespace vrq {

// A GUID's fields as Windows lays them out.
struct InstanceGuid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};

// The instance the product's resident protection registers: {6B2E1F7A-4C83-4D5E-9A17-3F0C8D2B5E41}.
// It is fixed once for the product; the protection and this code must agree on it.
constexpr InstanceGuid kOwnAntiVirusInstance = {
    0x6B2E1F7A, 0x4C83, 0x4D5E, {0x9A, 0x17, 0x3F, 0x0C, 0x8D, 0x2B, 0x5E, 0x41}};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hex digits, as Windows writes GUIDs.
std::string BracedGuidText(const InstanceGuid& guid);

// AntiVirusProduct.instanceGuid="{...}": the path that names the instance.
std::string AntiVirusProductPath(const InstanceGuid& guid);

}  // namespace vrq
