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
# Our own installer script (packaging/windows/NSIS.template.in): per user, without
# administrator rights, closing a running Kanvio first; CPack's stock one installs for the
# whole machine.
set(CPACK_MODULE_PATH ${CMAKE_SOURCE_DIR}/packaging/windows)
set(CPACK_KANVIO_NSIS_INCLUDE_DIR ${CMAKE_SOURCE_DIR}/packaging/windows)
set(CPACK_KANVIO_SIGN_SCRIPT ${CMAKE_SOURCE_DIR}/scripts/sign-windows-file)
set(CPACK_NSIS_MUI_ICON ${CMAKE_SOURCE_DIR}/resources/icon128.ico)
set(CPACK_NSIS_MUI_UNIICON ${CMAKE_SOURCE_DIR}/resources/icon128.ico)
# A 64-bit installer for a 64-bit program: NSIS makes 32-bit ones unless told, and those
# need a WoW64 layer that a 64-bit-only Windows runtime (Wine's wine64) does not have.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_UNINSTALL_NAME Uninstall)
set(CPACK_STRIP_FILES ON)
# The program and its libraries are signed in the staging folder before they are packed,
# when a certificate is given (the script says "unsigned" otherwise); then the list of what
# the installer puts in the folder is written for it.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/KanvioSignStaged.cmake
                            ${CMAKE_SOURCE_DIR}/cmake/KanvioListStaged.cmake)
include(CPack)
