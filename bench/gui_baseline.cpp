// The smallest GUI program of the engine's kind (WinMain, GUI subsystem): the benchmarks' measure
// of what any such process costs, and the keeper of a session's desktop.
//   gui_baseline                        creates one hidden window, destroys it and returns 0
//   gui_baseline hold READY_FILE SECONDS
//                                       keeps one hidden window, and with it the desktop, until
//                                       SECONDS have passed or its Wine session stops; creates
//                                       READY_FILE once the window exists
// Under Wine the desktop of a session starts with its first GUI process and closes soon after
// its last one ends; on Windows it is always there. Holding it keeps that start out of timings.
#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr char kClassName[] = "VrqBenchBaseline";

// One hidden top-level window, destroyed with its owner.
class HiddenWindow {
 public:
  explicit HiddenWindow(HINSTANCE instance) {
    WNDCLASSA type{};
    type.lpfnWndProc = DefWindowProcA;
    type.hInstance = instance;
    type.lpszClassName = kClassName;
    if (!RegisterClassA(&type)) return;
    window_ = CreateWindowExA(0, kClassName, "", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr,
                              instance, nullptr);
  }
  ~HiddenWindow() {
    if (window_) DestroyWindow(window_);
  }
  HiddenWindow(const HiddenWindow&) = delete;
  HiddenWindow& operator=(const HiddenWindow&) = delete;
 private:
  HWND window_ = nullptr;
};

bool CreateReadyFile(const char* path) {
  const HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

// Answers messages until `seconds` have passed: a window that stopped answering would stall
// any program that broadcasts to all windows.
void PumpFor(DWORD seconds) {
  const DWORD start = GetTickCount();
  const DWORD span = seconds * 1000;
  for (DWORD passed = 0; passed < span; passed = GetTickCount() - start) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, span - passed, QS_ALLINPUT);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  if (!GetDesktopWindow()) return 1;
  const HiddenWindow window(instance);
  if (__argc == 1) return 0;
  if (__argc != 4 || std::strcmp(__argv[1], "hold") != 0) return 2;
  if (!CreateReadyFile(__argv[2])) return 3;
  PumpFor(static_cast<DWORD>(std::strtoul(__argv[3], nullptr, 10)));
  return 0;
}
