# Run by CPack after the files are staged, before the installer is packed: the installer's
# list of what it puts in the program's folder (an NSIS macro that writes it at install), so
# that the next version's installer can remove what this one shipped. Files first, then the
# folders, deepest first, each ending in "\". Written beside the staging folder, not in it.
file(GLOB_RECURSE kanvio_files LIST_DIRECTORIES false RELATIVE "${CPACK_TEMPORARY_INSTALL_DIRECTORY}"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
file(GLOB_RECURSE kanvio_all LIST_DIRECTORIES true RELATIVE "${CPACK_TEMPORARY_INSTALL_DIRECTORY}"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
set(kanvio_dirs ${kanvio_all})
if(kanvio_files)
  list(REMOVE_ITEM kanvio_dirs ${kanvio_files})
endif()
list(SORT kanvio_files)
list(SORT kanvio_dirs)
list(REVERSE kanvio_dirs) # a folder sorts before what it holds
set(nsh "; What this installer puts in $INSTDIR (cmake/KanvioListStaged.cmake).\n!macro KANVIO_WRITE_FILE_LIST HANDLE\n")
foreach(path ${kanvio_files})
  list(APPEND kanvio_entries "${path}")
endforeach()
foreach(path ${kanvio_dirs})
  list(APPEND kanvio_entries "${path}/")
endforeach()
foreach(entry ${kanvio_entries})
  string(REPLACE "/" "\\" entry "${entry}")
  string(REPLACE "$" "$$" entry "${entry}")
  string(APPEND nsh "  FileWrite \${HANDLE} \"${entry}$\\r$\\n\"\n")
endforeach()
string(APPEND nsh "!macroend\n")
file(WRITE "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/../kanvio-files.nsh" "${nsh}")
