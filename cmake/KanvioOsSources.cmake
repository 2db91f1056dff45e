# The one rule that picks per-OS sources, used by every folder that has them:
# name_win.cpp is built on Windows only, name_linux.cpp everywhere else, and every other
# .cpp of the folder on all systems.
function(kanvio_os_sources out_var dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "_linux\\.cpp$")
  else()
    list(FILTER sources EXCLUDE REGEX "_win\\.cpp$")
  endif()
  set(${out_var} ${sources} PARENT_SCOPE)
endfunction()
