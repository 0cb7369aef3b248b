# Cross-compiling for Windows with mingw-w64 (i686), posix thread model for std::thread.
# The product is 32-bit: this tree proves that everything compiles and links. It is never run.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VRQ_TARGET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${VRQ_TARGET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VRQ_TARGET}-g++-posix)
set(CMAKE_RC_COMPILER ${VRQ_TARGET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${VRQ_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
