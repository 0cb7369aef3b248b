# The product's programs that a tree builds from product/: the minimal programs that stand in for
# the product's services, helpers and libraries that the setup engine runs or loads, until our
# own take their place, and the setup interface library that the setup package carries beside
# the engine. Each entry is target:kind:source; the file is the target's name with
# ".exe" (kinds console and gui) or ".dll" (kind dll), as the manifest names it. A tree that
# builds one of them from its own sources (the update service) has the target already; the
# stand-in then serves only trees without it.
set(VRQ_PRODUCT_PROGRAMS
  rxhServ:console:service_standin_win.cpp
  vrqUpdSv:console:service_standin_win.cpp
  vrqCmnS:dll:common_service_win.cpp
  rxhMaiSv:console:service_standin_win.cpp
  vrqSimp2:gui:simple_scanner_win.cpp
  vrqRegSvr:console:register_server_win.cpp
  sched:gui:ends_at_once_win.cpp
  rxhPopWz:gui:ends_at_once_win.cpp
  copyx64:console:copier_win.cpp
  copyia64:console:copier_win.cpp
  rxhShell:dll:com_server_win.cpp
  RxAScr:dll:com_server_win.cpp
  RxCommEx:dll:provider_win.cpp
  setiface:dll:setiface_win.cpp)

# The file names of those programs, in the order above.
function(vrq_product_program_files out)
  set(files "")
  foreach(entry IN LISTS VRQ_PRODUCT_PROGRAMS)
    string(REPLACE ":" ";" entry "${entry}")
    list(GET entry 0 name)
    list(GET entry 1 kind)
    if(kind STREQUAL "dll")
      list(APPEND files ${name}.dll)
    else()
      list(APPEND files ${name}.exe)
    endif()
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# Makes the targets. Their bytes go into the packages and the table's digests, so they carry no
# link time and no build folder: building elsewhere or again gives the same files.
function(vrq_add_product_programs)
  set(here ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  foreach(entry IN LISTS VRQ_PRODUCT_PROGRAMS)
    string(REPLACE ":" ";" entry "${entry}")
    list(GET entry 0 name)
    list(GET entry 1 kind)
    list(GET entry 2 source)
    if(TARGET ${name})
      continue()
    endif()
    if(kind STREQUAL "dll")
      add_library(${name} SHARED ${here}/${source})
      set_target_properties(${name} PROPERTIES PREFIX "")
      if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        # Callers look the exports up by their plain names, without the "@n" of stdcall.
        target_link_options(${name} PRIVATE -Wl,--kill-at)
      endif()
    elseif(kind STREQUAL "gui")
      add_executable(${name} WIN32 ${here}/${source})
    else()
      add_executable(${name} ${here}/${source})
    endif()
    target_include_directories(${name} PRIVATE ${here}/..)
    target_compile_options(${name} PRIVATE -ffile-prefix-map=${CMAKE_SOURCE_DIR}=.
                                           -ffile-prefix-map=${CMAKE_BINARY_DIR}=.)
    target_link_options(${name} PRIVATE -s -static -static-libgcc -static-libstdc++
                                        -Wl,--no-insert-timestamp)
    if(source STREQUAL "register_server_win.cpp")
      target_link_libraries(${name} PRIVATE ole32)
    endif()
  endforeach()
endfunction()
