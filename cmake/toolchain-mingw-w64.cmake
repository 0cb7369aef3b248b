# Shared by the two Windows toolchains, which set VRQ_TARGET first: mingw-w64 with the posix
# thread model, for std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${VRQ_TARGET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VRQ_TARGET}-g++-posix)
set(CMAKE_RC_COMPILER ${VRQ_TARGET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${VRQ_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
