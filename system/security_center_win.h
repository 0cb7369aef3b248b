// Taking the product out of the Security Center of Windows XP and later when its drivers are
// removed: the instance of AntiVirusProduct that the resident protection registered is deleted
// through WMI, so that Windows no longer reports the product as protecting the machine.
#pragma once

#include <windows.h>
#include <wbemcli.h>

#include <cstdint>

#include "system/security_center_path.h"

namespace vrq {

// Where Windows XP keeps the products it reports on.
extern const wchar_t kSecurityCenterNamespace[];

// Deletes the instance (null: the product's own, kOwnAntiVirusInstance) from the Security Center,
// with COM initialised for the call. The HRESULT of the step that failed (creating the WMI
// locator, connecting, deleting; E_OUTOFMEMORY when a string cannot be made), or DeleteInstance's
// own. Systems before Windows XP have no Security Center: S_FALSE at once, nothing called.
// Callers go on whatever the result: a missing Security Center or instance is no fault.
HRESULT RemoveSecurityCenterProduct(uint32_t os_flags, const GUID* instance);

// The steps after the locator is made: connect to kSecurityCenterNamespace as the caller, with
// the default locale, and delete the instance there.
HRESULT RemoveAntiVirusInstanceThrough(IWbemLocator* locator, const InstanceGuid& instance);

// DeleteInstance of AntiVirusProductPath(instance) on connected services: no flags, no context,
// no call result. Its HRESULT.
HRESULT DeleteAntiVirusInstance(IWbemServices* services, const InstanceGuid& instance);

}  // namespace vrq
