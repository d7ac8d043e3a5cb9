# Build helpers shared by every folder of the tree.

set(THALWICK_LIBRARIES "" CACHE INTERNAL "")

# thalwick_library(<folder> <deps...>): one static library per source folder,
# holding every .cpp file in it. Folders with no sources yet are skipped.
function(thalwick_library dir)
  string(REPLACE "/" "_" name "${dir}")
  file(GLOB sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${dir}/*.cpp")
  thalwick_library_of(${name} "${sources}" ${ARGN})
endfunction()

# thalwick_library_of(<name> <sources> <deps...>): one static library of the
# given sources (a list).
function(thalwick_library_of name sources)
  set(deps "")
  foreach(d IN LISTS ARGN)
    if(TARGET ${d})
      list(APPEND deps ${d})
    endif()
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${deps})
  # The SDL2 back-end (platform/sdl.cpp, the only file that sees the switch)
  # is built when THALWICK_SDL is on and SDL2 is found.
  if(name STREQUAL "platform" AND THALWICK_SDL)
    find_package(PkgConfig QUIET)
    if(PkgConfig_FOUND)
      pkg_check_modules(SDL2 QUIET IMPORTED_TARGET sdl2)
    endif()
    if(SDL2_FOUND)
      target_link_libraries(platform PRIVATE PkgConfig::SDL2)
      set_source_files_properties(${PROJECT_SOURCE_DIR}/platform/sdl.cpp TARGET_DIRECTORY platform
                                  PROPERTIES COMPILE_DEFINITIONS THALWICK_HAVE_SDL2=1)
    endif()
  endif()
  set(THALWICK_LIBRARIES ${THALWICK_LIBRARIES} ${name} CACHE INTERNAL "")
endfunction()

# Every library that exists, highest first, for linking tests and tools.
function(thalwick_all_libraries out)
  set(all ${THALWICK_LIBRARIES})
  list(REVERSE all)
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# fuzz/<name>_fuzz.cpp -> fuzz_<name>, a libFuzzer binary.
function(thalwick_fuzz_targets)
  thalwick_all_libraries(libs)
  file(GLOB fuzzers CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/fuzz/*_fuzz.cpp")
  foreach(src IN LISTS fuzzers)
    get_filename_component(base "${src}" NAME_WE)
    string(REGEX REPLACE "_fuzz$" "" base "${base}")
    add_executable(fuzz_${base} ${src})
    target_include_directories(fuzz_${base} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(fuzz_${base} PRIVATE ${libs})
    target_link_options(fuzz_${base} PRIVATE -fsanitize=fuzzer,address)
  endforeach()
endfunction()
