# veska_mosquitto: libmosquitto, wherever the platform keeps it.
#   Debian (and any system with pkg-config): its libmosquitto.pc.
#   Windows with vcpkg (port "mosquitto"): its CMake package unofficial-mosquitto.
#   Otherwise: mosquitto.h and the library where CMake looks for them
#   (CMAKE_PREFIX_PATH, or MOSQUITTO_INCLUDE_DIR and MOSQUITTO_LIBRARY set by hand).
if(TARGET veska_mosquitto)
  return()
endif()
add_library(veska_mosquitto INTERFACE)

find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(MOSQUITTO QUIET IMPORTED_TARGET GLOBAL libmosquitto)
endif()
if(TARGET PkgConfig::MOSQUITTO)
  target_link_libraries(veska_mosquitto INTERFACE PkgConfig::MOSQUITTO)
  set(VESKA_MOSQUITTO_FOUND_BY "pkg-config")
else()
  find_package(unofficial-mosquitto CONFIG QUIET GLOBAL)
  if(TARGET unofficial::mosquitto::mosquitto)
    target_link_libraries(veska_mosquitto INTERFACE unofficial::mosquitto::mosquitto)
    set(VESKA_MOSQUITTO_FOUND_BY "CMake package unofficial-mosquitto")
  else()
    find_path(MOSQUITTO_INCLUDE_DIR mosquitto.h)
    find_library(MOSQUITTO_LIBRARY NAMES mosquitto libmosquitto mosquitto_static libmosquitto_static NAMES_PER_DIR)
    if(NOT MOSQUITTO_INCLUDE_DIR OR NOT MOSQUITTO_LIBRARY)
      message(FATAL_ERROR "libmosquitto not found: install libmosquitto-dev (Debian) or vcpkg's "
                          "mosquitto, or set MOSQUITTO_INCLUDE_DIR and MOSQUITTO_LIBRARY")
    endif()
    target_include_directories(veska_mosquitto INTERFACE ${MOSQUITTO_INCLUDE_DIR})
    target_link_libraries(veska_mosquitto INTERFACE ${MOSQUITTO_LIBRARY})
    set(VESKA_MOSQUITTO_FOUND_BY "${MOSQUITTO_LIBRARY}")
  endif()
endif()
message(STATUS "libmosquitto: ${VESKA_MOSQUITTO_FOUND_BY}")
