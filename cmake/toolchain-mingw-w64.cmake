# Shared by the two Windows toolchains, which set VRQ_TARGET and VRQ_THREADS (the thread model of
# mingw-w64's compilers and C++ library: posix or win32) first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${VRQ_TARGET}-gcc-${VRQ_THREADS})
set(CMAKE_CXX_COMPILER ${VRQ_TARGET}-g++-${VRQ_THREADS})
set(CMAKE_RC_COMPILER ${VRQ_TARGET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${VRQ_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
