# Compiles the sources of forbidden/ with forbidden.h in front, as the
# runtime's libraries are built. NAME.OWNER.cpp must fail to compile without
# ZAV_OWNS_OWNER and compile with it (OWNER "none": never compiles);
# allowed_*.cpp must compile everywhere.
# CXX: the compiler; HEADER: forbidden.h; DIR: the sources.
file(GLOB sources ${DIR}/*.cpp)
if(NOT sources)
  message(FATAL_ERROR "no sources in ${DIR}")
endif()
foreach(src IN LISTS sources)
  get_filename_component(file ${src} NAME)
  set(base -std=c++20 -fsyntax-only -I/usr/include/freetype2 -include ${HEADER})
  execute_process(COMMAND ${CXX} ${base} ${src} RESULT_VARIABLE plain OUTPUT_QUIET ERROR_QUIET)
  if(file MATCHES "^allowed_")
    if(NOT plain EQUAL 0)
      message(SEND_ERROR "${file} must compile everywhere")
    endif()
    continue()
  endif()
  string(REGEX MATCH "^[a-z_]+\\.([A-Za-z_]+)\\.cpp$" _ ${file})
  set(owner ${CMAKE_MATCH_1})
  if(plain EQUAL 0)
    message(SEND_ERROR "${file} compiles outside its owner")
  endif()
  if(NOT owner STREQUAL "none")
    execute_process(COMMAND ${CXX} ${base} -DZAV_OWNS_${owner} ${src} RESULT_VARIABLE owned
                    OUTPUT_QUIET ERROR_QUIET)
    if(NOT owned EQUAL 0)
      message(SEND_ERROR "${file} does not compile with ZAV_OWNS_${owner}")
    endif()
  endif()
endforeach()
