# Windows i686: the product is 32-bit, and this tree proves that everything compiles and links.
# It is never run.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VRQ_TARGET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-w64.cmake)
