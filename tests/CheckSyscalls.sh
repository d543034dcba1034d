#!/bin/sh
# The posix backend and its registry emulator reach the disk only through their table of system calls
# (platform/posix/Syscalls.h): no source of theirs calls one of the table's calls, or another call that touches
# files, directly. Prints each call that does and fails. The machine's inspection (posix/Machine.cpp) is left
# out: the host and the tests look at the disk through it, apart from the calls a test fails.
#   CheckSyscalls.sh SOURCE_DIR
set -u
cd "$1" || exit 1
# The table's calls, and the C library's other ways to the disk that the backend must not take around it.
table=$(sed -n 's/^ *X(\([a-z_0-9]*\), .*/\1/p' platform/posix/Syscalls.h | tr '\n' '|')
others='opendir|fdopendir|readdir|scandir|openat|renameat|renameat2|unlinkat|mkdirat|utimensat|utimes|chmod|chown|fchown|symlink|readlink|rmdir|truncate|creat|fallocate|posix_fallocate|mmap|sendfile|splice'
[ -n "$table" ] || { echo "no calls found in platform/posix/Syscalls.h"; exit 1; }
found=""
for file in platform/posix/*.cpp platform/posix/*.h platform/registry/*.cpp platform/registry/*.h; do
  case $file in platform/posix/Syscalls.* | platform/posix/Machine.cpp) continue ;; esac
  # Comments and the table's own calls (sys::open ...) set aside, what is left must call none of them.
  lines=$(sed -E 's://.*$::; s/sys::[a-z_0-9]+\(/SYS(/g' "$file" |
          grep -nE "(^|[^.>_a-zA-Z0-9])(std::|::)?(${table}${others})\(" | sed "s|^|$file:|")
  [ -z "$lines" ] || found="$found$lines
"
done
if [ -n "$found" ]; then
  echo "calls that pass the system-call table by:"
  echo "$found"
  exit 1
fi
echo "every call to the disk goes through the table ($(echo "$table" | tr '|' ' ' | wc -w) calls)"
