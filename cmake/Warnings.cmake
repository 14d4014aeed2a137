# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
# Warnings for every target; the production code also gets the conversion warnings, since its
# arithmetic is sized to the wire and to Win32's 32-bit types.
function(autologon_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wformat=2)
  if(AUTOLOGON_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

function(autologon_strict_warnings target)
  autologon_warnings(${target})
  target_compile_options(${target} PRIVATE -Wconversion -Wsign-conversion -Wcast-qual -Wold-style-cast)
endfunction()
