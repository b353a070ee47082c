#!/bin/sh
# The Windows programs import no DLL beyond the system's: the C++ runtime,
# its threads and libgcc are linked in.  Usage: system_dlls_only.sh OBJDUMP PROGRAM...
objdump=$1
shift
status=0
for program in "$@"; do
  for dll in $("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
    case $(echo "$dll" | tr 'A-Z' 'a-z') in
      kernel32.dll | ntdll.dll | msvcrt.dll | user32.dll | advapi32.dll | api-ms-win-*.dll) ;;
      *) echo "$program imports $dll"; status=1 ;;
    esac
  done
done
[ $status -eq 0 ] && echo "only the system's DLLs: $*"
exit $status
