# GoogleTest from Debian's googletest sources, built in each tree. Native tests run directly;
# Windows tests run under Wine through the cross-compiling emulator (scripts/wine-exec), in the
# prefix that scripts/wine-session.sh prepared for the test run.
option(VRQ_TESTS "Build the tests" ON)
if(VRQ_TESTS)
  set(VRQ_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(${VRQ_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # GoogleTest's own speed does not matter; building it in every tree does.
  target_compile_options(gtest PRIVATE -O0 -g0)
  target_compile_options(gtest_main PRIVATE -O0 -g0)
  enable_testing()
endif()

# Test hooks (the scripted user interface that the environment drives) go only into programs
# that a test tree runs; the i686 tree builds the product and never carries them.
if(VRQ_TESTS AND (NOT WIN32 OR CMAKE_CROSSCOMPILING_EMULATOR))
  set(vrq_hooks_default ON)
else()
  set(vrq_hooks_default OFF)
endif()
option(VRQ_TEST_HOOKS "Let the environment script the programs' user interface (test trees only)"
       ${vrq_hooks_default})

# vrq_add_test(name SOURCES ... LIBS ... [FRESH_PREFIX] [PEERS] [XVFB] [LABELS ...] [SHARDS n]
#               [TIMEOUT seconds])
# One ctest entry per test program; FRESH_PREFIX runs it in a copy of the clean Wine prefix;
# PEERS runs it beside the network peers of tests/peers/with_peers.py (which starts the program
# under Wine itself: CMake wraps only targets in the emulator, never the interpreter). SHARDS
# splits a long program's cases into n entries (GoogleTest's own sharding) that ctest can run
# side by side, each with its own prefix and peers. XVFB runs it on an X display of its own
# (tests/peers/with_xvfb.py), for real windows; under Wine it wants FRESH_PREFIX too, so that the
# prefix's desktop process starts on that display.
function(vrq_add_test name)
  cmake_parse_arguments(T "FRESH_PREFIX;PEERS;XVFB" "SHARDS;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT VRQ_TESTS)
    return()
  endif()
  if(VRQ_PRODUCT_TREE)
    # Nothing runs there, and its C++ library (the win32 thread model) lacks the std::mutex that
    # GoogleTest needs.
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main)
  if(NOT T_SHARDS)
    set(T_SHARDS 1)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  math(EXPR last "${T_SHARDS} - 1")
  foreach(shard RANGE ${last})
    set(entry ${name})
    set(env "")
    if(T_SHARDS GREATER 1)
      set(entry ${name}_${shard})
      list(APPEND env "GTEST_TOTAL_SHARDS=${T_SHARDS}" "GTEST_SHARD_INDEX=${shard}")
    endif()
    if(T_PEERS)
      find_package(Python3 REQUIRED COMPONENTS Interpreter)
      set(wine "")
      if(WIN32)
        set(wine --wine)
      endif()
      add_test(NAME ${entry}
               COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/peers/with_peers.py ${wine} --
                       $<TARGET_FILE:${name}> --gtest_color=no)
    elseif(T_XVFB)
      find_package(Python3 REQUIRED COMPONENTS Interpreter)
      set(wine "")
      if(WIN32)
        set(wine --wine)
      endif()
      add_test(NAME ${entry}
               COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/peers/with_xvfb.py ${wine} --
                       $<TARGET_FILE:${name}> --gtest_color=no)
    else()
      add_test(NAME ${entry} COMMAND ${name} --gtest_color=no)
    endif()
    if(T_FRESH_PREFIX)
      list(APPEND env "VRQ_FRESH_PREFIX=1")
    endif()
    set_tests_properties(${entry} PROPERTIES LABELS "${T_LABELS}" ENVIRONMENT "${env}"
                         TIMEOUT ${T_TIMEOUT})
  endforeach()
endfunction()
