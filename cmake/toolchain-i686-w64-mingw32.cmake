# Windows i686: the product is 32-bit, and this tree proves that everything compiles and links.
# It is never run. The win32 thread model: the posix one links winpthread, which imports
# functions that Windows 95 and NT 4 lack (GetTickCount64 among them), and those systems would
# refuse to start the programs. Its C++ library has no std::thread, std::mutex or std::future.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VRQ_TARGET i686-w64-mingw32)
set(VRQ_THREADS win32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-w64.cmake)
