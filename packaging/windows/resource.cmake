# veska_windows_resource(<target> <description>): the icon and version
# resource of a Windows program.
function(veska_windows_resource target description)
  if(NOT WIN32)
    return()
  endif()
  set(VESKA_ICO ${CMAKE_SOURCE_DIR}/packaging/windows/veska.ico)
  set(VESKA_RC_NAME ${target})
  set(VESKA_RC_DESCRIPTION "${description}")
  configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/veska.rc.in
                 ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
endfunction()
