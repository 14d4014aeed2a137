# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0

# autologon_cached_prefix(VAR SCRIPT WHAT SETUP DOC [ARG...]): sets the cache path VAR, unless it
# is set, to the prefix that SCRIPT ARG... prints on its last line. Such a script builds its
# prefix once, as the user, into the cache outside the tree, so configuring installs nothing.
# When it cannot, configuring stops: WHAT is missing, and tools/setup.sh SETUP makes it.
function(autologon_cached_prefix var script what setup doc)
  if(${var})
    return()
  endif()
  execute_process(COMMAND ${script} ${ARGN} OUTPUT_VARIABLE output RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    get_filename_component(name "${script}" NAME)
    message(FATAL_ERROR "No ${what} (tools/${name} said why, above): "
                        "run tools/setup.sh ${setup}, then configure again")
  endif()
  string(STRIP "${output}" output)
  string(REGEX REPLACE ".*\n" "" output "${output}")
  set(${var} "${output}" CACHE PATH "${doc}")
endfunction()
