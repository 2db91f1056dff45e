# The Windows installer (CPack's NSIS generator): kanvio.exe with the Qt libraries, the
# plugins it loads at run time and, for MinGW builds, the compiler's runtime libraries,
# all in one folder; a Start menu entry and an uninstaller.
if(NOT TARGET kanvio)
  return()
endif()

install(TARGETS kanvio RUNTIME DESTINATION .)
foreach(qt_lib Core Gui Widgets)
  install(FILES $<TARGET_FILE:Qt6::${qt_lib}> DESTINATION .)
endforeach()
# Plugins sit in folders named by kind next to the program, where Qt looks first: the
# Windows platform, the native widget style, and the image loader that reads icon128.ico.
# Each entry is plugin:folder (a list inside a list would be flattened by foreach).
set(KANVIO_QT_PLUGINS QWindowsIntegrationPlugin:platforms QWindowsVistaStylePlugin:styles
                      QICOPlugin:imageformats)
foreach(entry ${KANVIO_QT_PLUGINS})
  string(REPLACE ":" ";" pair ${entry})
  list(GET pair 0 plugin)
  list(GET pair 1 kind)
  if(TARGET Qt6::${plugin})
    install(FILES $<TARGET_FILE:Qt6::${plugin}> DESTINATION ${kind})
  elseif(plugin STREQUAL "QWindowsIntegrationPlugin")
    message(FATAL_ERROR "Qt's Windows platform plugin was not found")
  endif()
endforeach()

if(MINGW)
  # The DLLs of GCC's runtime that the program and Qt link against.
  foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll libssp-0.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(IS_ABSOLUTE "${dll_path}" AND EXISTS "${dll_path}")
      install(FILES ${dll_path} DESTINATION .)
    endif()
  endforeach()
else()
  include(InstallRequiredSystemLibraries)
endif()

set(CPACK_GENERATOR NSIS)
set(CPACK_PACKAGE_NAME Kanvio)
set(CPACK_PACKAGE_VENDOR Kanvio)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tray notifier for Backlog issue updates")
set(CPACK_PACKAGE_FILE_NAME "Kanvio-${PROJECT_VERSION}-win64")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Kanvio)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Kanvio)
set(CPACK_PACKAGE_EXECUTABLES kanvio Kanvio) # the Start menu entry
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_DISPLAY_NAME Kanvio)
set(CPACK_NSIS_PACKAGE_NAME Kanvio)
set(CPACK_NSIS_INSTALLED_ICON_NAME kanvio.exe)
set(CPACK_NSIS_MUI_ICON ${CMAKE_SOURCE_DIR}/resources/icon128.ico)
set(CPACK_NSIS_MUI_UNIICON ${CMAKE_SOURCE_DIR}/resources/icon128.ico)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
# A 64-bit installer for a 64-bit program: NSIS makes 32-bit ones unless told, and those
# need a WoW64 layer that a 64-bit-only Windows runtime (Wine's wine64) does not have.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_UNINSTALL_NAME Uninstall)
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
set(CPACK_STRIP_FILES ON)
include(CPack)
