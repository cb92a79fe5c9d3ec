# The tools a build runs (the message compiler, zav-pack) must run on the
# building machine. A cross build builds them once more for it, as a small
# build of its own in host-tools/ (this same tree with ZAV_HOST_TOOLS_ONLY),
# and runs those; a native build runs its own targets.
#   ZAV_MSGC, ZAV_PACK: the command to run; ZAV_MSGC_DEPENDS, ZAV_PACK_DEPENDS:
#   what a custom command that runs it depends on.
if(CMAKE_CROSSCOMPILING)
  include(ExternalProject)
  set(host_dir ${CMAKE_BINARY_DIR}/host-tools)
  set(ZAV_MSGC ${host_dir}/tools/msgc)
  set(ZAV_PACK ${host_dir}/tools/pack/zav-pack)
  set(launcher "")
  if(CMAKE_CXX_COMPILER_LAUNCHER)
    set(launcher -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER})
  endif()
  ExternalProject_Add(zav_host_tools
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${host_dir}
    CMAKE_ARGS -DZAV_HOST_TOOLS_ONLY=ON -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=c++ ${launcher}
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${host_dir} --target zav-msgc zav-pack
    BUILD_ALWAYS ON  # its own build knows when the sources changed
    BUILD_BYPRODUCTS ${ZAV_MSGC} ${ZAV_PACK}
    INSTALL_COMMAND ""
    USES_TERMINAL_BUILD ON)
  set(ZAV_MSGC_DEPENDS zav_host_tools ${ZAV_MSGC})
  set(ZAV_PACK_DEPENDS zav_host_tools ${ZAV_PACK})
else()
  set(ZAV_MSGC zav-msgc)
  set(ZAV_PACK zav-pack)
  set(ZAV_MSGC_DEPENDS zav-msgc)
  set(ZAV_PACK_DEPENDS zav-pack)
endif()
