# Every compile and link of the project runs without the variables that
# compiler-environment.cmake lists: CMake's build tool may be started from any
# environment.
include(${CMAKE_CURRENT_LIST_DIR}/compiler-environment.cmake)
set(launcher ${CMAKE_COMMAND} -E env)
if(CMAKE_COMMAND MATCHES " ")
  message(FATAL_ERROR "CMake's path holds a space, which the build's rules cannot take: ${CMAKE_COMMAND}")
endif()
foreach(variable ${UWPINFO_UNSET_ENVIRONMENT})
  list(APPEND launcher --unset=${variable})
endforeach()
foreach(language C CXX)
  set(CMAKE_${language}_COMPILER_LAUNCHER ${launcher})
  if(MSVC)
    list(APPEND CMAKE_${language}_COMPILER_LAUNCHER ${CMAKE_COMMAND} -P
      ${CMAKE_CURRENT_LIST_DIR}/compile-in-source-root.cmake -- ${PROJECT_SOURCE_DIR})
  endif()
  set(CMAKE_${language}_LINKER_LAUNCHER ${launcher})
endforeach()
# The assembler and the resource compiler take no launcher: their rules start
# with it instead.
list(JOIN launcher " " launcher_line)
foreach(language ASM RC)
  set(CMAKE_${language}_COMPILE_OBJECT "${launcher_line} ${CMAKE_${language}_COMPILE_OBJECT}")
endforeach()
