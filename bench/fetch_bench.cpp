// Fetches one URL with the transport and prints the elapsed milliseconds of the fetch and the
// process's peak working set in bytes: "MS BYTES". bench/fetch_bench.py runs it under Wine.
//   fetch_bench socket|library URL DESTINATION SIZE [PROXY_HOST:PORT USER PASSWORD]
// SIZE is the file's size in bytes, known beforehand as the engine knows its packages' sizes.
// socket: the socket engine, straight or through the HTTP proxy; library: WinInet with the
// system's settings, the proxy (when given) being the system's.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "network/connection_settings.h"
#include "network/syncer.h"

namespace {

bool SetSystemProxy(const std::string& server) {
  HKEY key;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings",
                      0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != 0)
    return false;
  const DWORD on = server.empty() ? 0 : 1;
  bool ok = RegSetValueExA(key, "ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on) == 0 &&
            RegSetValueExA(key, "ProxyServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(server.c_str()),
                           static_cast<DWORD>(server.size() + 1)) == 0;
  RegCloseKey(key);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 8) {
    std::fprintf(stderr, "usage: fetch_bench socket|library URL DESTINATION SIZE [PROXY_HOST:PORT USER PASSWORD]\n");
    return 2;
  }
  const std::string engine = argv[1], url = argv[2], destination = argv[3];
  const int64_t size = std::strtoll(argv[4], nullptr, 10);
  const std::string proxy = argc == 8 ? argv[5] : "";
  vrq::Syncer syncer([](int, int64_t, const std::string&) { return 0; }, nullptr);
  const size_t slash = destination.find_last_of("\\/");
  syncer.set_transfer_folder(slash == std::string::npos ? "." : destination.substr(0, slash));
  if (argc == 8) syncer.SetProxyCredentials(argv[6], argv[7]);
  if (engine == "library") {
    if (!SetSystemProxy(proxy)) {
      std::fprintf(stderr, "cannot set the system's proxy settings\n");
      return 3;
    }
    syncer.SetProxy(vrq::kConnectionSystemSettings, nullptr, 0);
  } else if (proxy.empty()) {
    syncer.SetProxy(vrq::kConnectionDirect, nullptr, 0);
  } else {
    const size_t colon = proxy.rfind(':');
    syncer.SetProxy(vrq::kConnectionHttpProxy, proxy.substr(0, colon).c_str(),
                    std::atoi(proxy.c_str() + colon + 1));
  }

  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  const uint32_t result = syncer.GetFile(destination, url, size);
  QueryPerformanceCounter(&end);
  if (result != 0) {
    std::fprintf(stderr, "fetch failed: 0x%08X (status %u)\n", result, syncer.last_status());
    return 1;
  }
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
  std::printf("%.1f %llu\n", (end.QuadPart - start.QuadPart) * 1000.0 / frequency.QuadPart,
              static_cast<unsigned long long>(memory.PeakWorkingSetSize));
  return 0;
}
