// A program for the runner's tests: sleeps MS milliseconds, then ends with the 32-bit code HEX.
//   sleep_then_exit.exe MS HEX
#include <windows.h>

#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  Sleep(static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10)));
  ExitProcess(static_cast<UINT>(std::strtoul(argv[2], nullptr, 16)));
}
