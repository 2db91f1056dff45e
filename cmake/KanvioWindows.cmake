# Windows executables: a GUI program (no console window beside it), with the icon, the
# version information and the application manifest linked in.
enable_language(RC)

function(kanvio_windows_executable target)
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
  set(KANVIO_RC_ICON ${CMAKE_SOURCE_DIR}/resources/icon128.ico)
  set(KANVIO_RC_NAME ${target})
  set(manifest ${CMAKE_SOURCE_DIR}/packaging/windows/kanvio.manifest)
  set(KANVIO_RC_MANIFEST ${manifest})
  set(rc ${CMAKE_BINARY_DIR}/generated/${target}.rc)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/kanvio.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  if(MSVC)
    # The linker merges a .manifest source into the one it writes.
    target_sources(${target} PRIVATE ${manifest})
  else()
    set_source_files_properties(${rc} PROPERTIES COMPILE_DEFINITIONS KANVIO_RC_MANIFEST
      OBJECT_DEPENDS "${manifest};${KANVIO_RC_ICON}")
  endif()
  target_include_directories(${target} PRIVATE ${CMAKE_BINARY_DIR}/generated)
endfunction()
