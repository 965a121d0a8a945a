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
  # Engine libraries are not linked to each other: programs take them all as whole archives
  # (vorn_link_engine) and a second, plain mention of one is refused by CMake; fuzz targets name
  # theirs in dependency order. The list only documents the layering.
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
