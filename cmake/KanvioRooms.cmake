# The core's rooms. Each room is a static library whose sources see, on their include path,
# only the rooms it may use: a folder of links, build/rooms/<room>/core/<name> -> src/core/<name>,
# for the room itself and every room it links. `#include "core/poll/poller.hpp"` in the store
# then fails to compile ("No such file"), which is how a wrong-way include is caught.
# Everything above the core (platform, ui, app, tests) includes from src/ as before.
include(KanvioOsSources)

# kanvio_room(NAME [USES room...] [SKIP file.cpp...]): the target kanvio_<NAME> of the sources
# in src/core/<NAME>/ (per-OS files chosen as everywhere else).
function(kanvio_room name)
  cmake_parse_arguments(ROOM "" "" "USES;SKIP" ${ARGN})
  set(dir ${CMAKE_SOURCE_DIR}/src/core/${name})
  kanvio_os_sources(sources ${dir})
  foreach(skip ${ROOM_SKIP})
    list(REMOVE_ITEM sources ${dir}/${skip})
  endforeach()
  add_library(kanvio_${name} STATIC ${sources})

  # The room and every room below it, through the rooms it uses.
  set(visible ${name})
  foreach(used ${ROOM_USES})
    get_property(below GLOBAL PROPERTY KANVIO_ROOM_VISIBLE_${used})
    list(APPEND visible ${used} ${below})
  endforeach()
  list(REMOVE_DUPLICATES visible)
  set_property(GLOBAL PROPERTY KANVIO_ROOM_VISIBLE_${name} ${visible})

  set(view ${CMAKE_BINARY_DIR}/rooms/${name})
  file(REMOVE_RECURSE ${view})
  file(MAKE_DIRECTORY ${view}/core)
  foreach(room ${visible})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/core/${room} ${view}/core/${room} RESULT failed SYMBOLIC)
    if(failed)
      # Without links (a Windows host that may not make them) the rooms still build, from
      # src/, and nothing checks their includes.
      message(WARNING "No link for the room ${room} (${failed}): includes across rooms go unchecked")
      set(view ${CMAKE_SOURCE_DIR}/src)
      break()
    endif()
  endforeach()
  target_include_directories(kanvio_${name} PUBLIC $<BUILD_INTERFACE:${view}>)
  foreach(used ${ROOM_USES})
    target_link_libraries(kanvio_${name} PUBLIC kanvio_${used})
  endforeach()
  target_link_libraries(kanvio_${name} PRIVATE kanvio_warnings)
  set_property(GLOBAL PROPERTY KANVIO_ROOM_VIEW_${name} ${view})
endfunction()
