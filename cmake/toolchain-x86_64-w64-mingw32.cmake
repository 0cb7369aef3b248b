# Cross-compiling for Windows with mingw-w64 (x86_64), posix thread model for std::thread.
# This tree is the one tested: its programs run under Wine through the emulator below.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VRQ_TARGET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VRQ_TARGET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VRQ_TARGET}-g++-posix)
set(CMAKE_RC_COMPILER ${VRQ_TARGET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${VRQ_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-exec)
