# Windows x86_64: the tree that is tested; its programs run under Wine through the emulator.
# It keeps the posix thread model, whose std::mutex GoogleTest needs; the programs' code builds
# with both models (the product tree proves the win32 one).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VRQ_TARGET x86_64-w64-mingw32)
set(VRQ_THREADS posix)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-w64.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-exec)
