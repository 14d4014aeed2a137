# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
# An strace -f -e trace=execve record without the start of the traced script itself: the first
# process's records whose program or first argument ends in `script` (the shebang's search for
# bash included) are left out, every other record is printed.
# Usage: awk -v script=PATH -f trace_children.awk TRACE
function ends_in(text, tail) {
  return length(text) >= length(tail) && substr(text, length(text) - length(tail) + 1) == tail
}
NR == 1 { first = $1 }
$1 == first {
  split(substr($0, index($0, "[\"") + 2), argv, "\", \"")
  if (ends_in(argv[1], script) || ends_in(argv[2], script)) next
}
{ print }
