# zlib and Crypto++: Debian's -dev packages for the native tree, the cross-built cache for the
# Windows trees (scripts/build-deps.sh writes the prefix file named by VRQ_DEPS_FILE).
if(WIN32)
  if(NOT VRQ_DEPS_FILE OR NOT EXISTS "${VRQ_DEPS_FILE}")
    message(FATAL_ERROR "VRQ_DEPS_FILE must name the dependency file written by scripts/build-deps.sh")
  endif()
  include("${VRQ_DEPS_FILE}")
  add_library(vrq_zlib STATIC IMPORTED GLOBAL)
  set_target_properties(vrq_zlib PROPERTIES IMPORTED_LOCATION "${VRQ_ZLIB_ROOT}/lib/libz.a"
                        INTERFACE_INCLUDE_DIRECTORIES "${VRQ_ZLIB_ROOT}/include")
  add_library(vrq_cryptopp STATIC IMPORTED GLOBAL)
  set_target_properties(vrq_cryptopp PROPERTIES IMPORTED_LOCATION "${VRQ_CRYPTOPP_ROOT}/lib/libcryptopp.a"
                        INTERFACE_INCLUDE_DIRECTORIES "${VRQ_CRYPTOPP_ROOT}/include"
                        INTERFACE_COMPILE_DEFINITIONS "${VRQ_CRYPTOPP_DEFINITIONS}")
else()
  find_package(ZLIB REQUIRED)
  add_library(vrq_zlib INTERFACE IMPORTED GLOBAL)
  target_link_libraries(vrq_zlib INTERFACE ZLIB::ZLIB)
  find_path(CRYPTOPP_INCLUDE_DIR cryptopp/integer.h REQUIRED)
  find_library(CRYPTOPP_LIBRARY NAMES cryptopp crypto++ REQUIRED)
  add_library(vrq_cryptopp INTERFACE IMPORTED GLOBAL)
  target_include_directories(vrq_cryptopp INTERFACE ${CRYPTOPP_INCLUDE_DIR})
  target_link_libraries(vrq_cryptopp INTERFACE ${CRYPTOPP_LIBRARY})
endif()
