# Compiler launcher for MSVC mode: runs the compile in the source tree's root
# with the source file named relative to it. clang's MSVC name mangling hashes
# the main file's name, as given, into every name of an anonymous namespace,
# and the PDB keeps those names: a path relative to the root is the same in
# any copy of the sources. Paths into the build tree are made absolute; the
# object keeps its name relative to the build tree for the PDB.
#   cmake -P compile-in-source-root.cmake -- SOURCE_ROOT COMPILER ARGUMENT...
math(EXPR last "${CMAKE_ARGC} - 1")
set(root ${CMAKE_ARGV4})
# In script mode the current source directory is the working directory: the
# build tree, where the build tool runs the compile.
set(build_dir ${CMAKE_CURRENT_SOURCE_DIR})
set(command)
set(after_separator FALSE)
foreach(i RANGE 5 ${last})
  set(argument "${CMAKE_ARGV${i}}")
  if(after_separator)
    file(RELATIVE_PATH argument ${root} ${argument})
  elseif(argument STREQUAL "--")
    set(after_separator TRUE)
  elseif(argument MATCHES "^(/Fo|/Fd|-vfsoverlay)(.+)$")
    set(option ${CMAKE_MATCH_1})
    set(path ${CMAKE_MATCH_2})
    if(NOT IS_ABSOLUTE "${path}")
      if(option STREQUAL "/Fo")
        list(APPEND command -Xclang "-object-file-name=${path}")
      endif()
      set(argument "${option}${build_dir}/${path}")
    endif()
  endif()
  list(APPEND command "${argument}")
endforeach()
execute_process(COMMAND ${command} WORKING_DIRECTORY ${root} RESULT_VARIABLE failed)
if(failed)
  # The compiler has said why; the launcher only passes its failure on,
  # silently where this CMake can exit so (3.29 and later).
  if(CMAKE_VERSION VERSION_GREATER_EQUAL 3.29)
    cmake_language(EXIT 1)
  endif()
  message(FATAL_ERROR "the compile above failed (${failed})")
endif()
