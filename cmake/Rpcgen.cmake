# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
# rpcgen's XDR routines for a schema in the XDR language, as a static library on libtirpc whose
# users include "<name>.h", for <name>.x:
#   autologon_rpcgen_library(<target> <schema> <libtirpc's imported target>)
# RPCGEN names the program. rpcgen names the header in the code it writes as it was given the
# schema, so it runs beside a copy of it; it refuses to overwrite its outputs. Its code is compiled
# as it comes (its routines declare a buffer that only the inlined ones use): no project warnings.
function(autologon_rpcgen_library target schema tirpc)
  if(NOT RPCGEN)
    message(FATAL_ERROR "autologon_rpcgen_library needs RPCGEN, the rpcgen program")
  endif()
  get_filename_component(name ${schema} NAME_WE)
  file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${schema})
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/rpcgen)
  file(MAKE_DIRECTORY ${generated})
  add_custom_command(
    OUTPUT ${generated}/${name}.h ${generated}/${name}_xdr.c
    COMMAND ${CMAKE_COMMAND} -E copy ${schema} ${name}.x
    COMMAND ${CMAKE_COMMAND} -E rm -f ${name}.h ${name}_xdr.c
    COMMAND ${RPCGEN} -h -o ${name}.h ${name}.x
    COMMAND ${RPCGEN} -c -o ${name}_xdr.c ${name}.x
    DEPENDS ${schema}
    WORKING_DIRECTORY ${generated}
    COMMENT "rpcgen on ${shown}"
    VERBATIM)
  add_library(${target} STATIC ${generated}/${name}_xdr.c)
  target_include_directories(${target} SYSTEM PUBLIC ${generated})
  target_link_libraries(${target} PUBLIC ${tirpc})
  target_compile_options(${target} PRIVATE -w)
endfunction()
