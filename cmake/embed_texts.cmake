# Writes OUT, a C++ source defining one `extern const char NAME[]` in
# namespace NS for each NAME=FILE of TEXTS (a ';' list), each file's text as
# a raw string. Run as: cmake -DOUT=... -DNS=... -DTEXTS=... -P embed_texts.cmake
set(body "// Made by cmake/embed_texts.cmake from the files named below; do not edit.\n")
string(APPEND body "namespace ${NS} {\n")
foreach(pair ${TEXTS})
  string(REGEX MATCH "^([^=]+)=(.*)$" unused "${pair}")
  set(name ${CMAKE_MATCH_1})
  set(file ${CMAKE_MATCH_2})
  file(READ "${file}" text)
  if(text MATCHES "\\)zavtext\"")
    message(FATAL_ERROR "${file} holds the raw string's end marker")
  endif()
  string(APPEND body "// ${file}\nextern const char ${name}[] = R\"zavtext(${text})zavtext\";\n")
endforeach()
string(APPEND body "}  // namespace ${NS}\n")
# Only a change rewrites the file, so what includes it is not rebuilt for nothing.
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT "${old}" STREQUAL "${body}")
  file(WRITE "${OUT}" "${body}")
endif()
