// Stands in for the earlier product generation's uninstaller: "remove" takes its `Version` value
// out of the registry, "keep" leaves it, as a failed removal would. Either way it leaves the
// value `UninstallerRan` (its arguments) so that a test sees it ran to its end before the check
// went on.
#include <windows.h>

#include <cstring>

int main(int argc, char** argv) {
  const char* const kKey = "Software\\Vortiq Software\\Ravix32";
  if (argc < 2) return 2;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return 3;
  Sleep(200);  // a check that did not wait would read the value before it goes
  if (std::strcmp(argv[1], "remove") == 0) RegDeleteValueA(key, "Version");
  RegSetValueExA(key, "UninstallerRan", 0, REG_SZ, reinterpret_cast<const BYTE*>(argv[1]),
                 static_cast<DWORD>(std::strlen(argv[1]) + 1));
  RegCloseKey(key);
  return 0;
}
