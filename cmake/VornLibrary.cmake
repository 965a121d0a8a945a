# One static library per subsystem folder; its sources are every .cpp below the folder.
function(vorn_subsystem name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  set(deps "")
  foreach(dep IN LISTS ARGN)
    if(TARGET ${dep})
      list(APPEND deps ${dep})
    endif()
  endforeach()
  # Engine libraries are not linked to each other: programs take every one of them whole
  # (vorn_link_engine), and a library listed both plainly and whole cannot be linked. The list
  # stays as a record of the layering and as the build order.
  if(deps)
    add_dependencies(${name} ${deps})
  endif()
  target_link_libraries(${name} PUBLIC fmt::fmt SDL2::SDL2 SDL2_mixer::SDL2_mixer SDL2::SDL2test Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY VORN_ENGINE_LIBRARIES ${name})
endfunction()

# Whole archives: schema providers and other self-registering pieces live in objects that
# nothing names directly, and a plain static link would drop them.
function(vorn_link_engine target)
  get_property(libs GLOBAL PROPERTY VORN_ENGINE_LIBRARIES)
  foreach(lib IN LISTS libs)
    target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
  endforeach()
endfunction()
