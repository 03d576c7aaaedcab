#!/usr/bin/env bash
# Every executable the build makes must import only Windows system DLLs, so
# that it runs on a bare Windows without any runtime beside it.
# Usage: check_imports.sh BUILD-TREE TARGET-TRIPLE
set -euo pipefail
build=$1
objdump=$2-objdump
system_dlls='^(kernel32|user32|gdi32|gdiplus|advapi32|shell32|ole32|oleaut32|comdlg32|comctl32|wininet|msvcrt|ws2_32|shlwapi|uxtheme|version|msimg32|imm32|winmm|crypt32|bcrypt|rpcrt4|uuid|dwmapi|ntdll)\.dll$'
count=0
bad=0
while IFS= read -r -d '' exe; do
  count=$((count + 1))
  while read -r dll; do
    if ! echo "$dll" | tr 'A-Z' 'a-z' | grep -qE "$system_dlls"; then
      echo "$exe imports $dll" >&2
      bad=1
    fi
  done < <("$objdump" -p "$exe" | awk '/DLL Name:/ {print $3}')
done < <(find "$build" -name '*.exe' -not -path '*/wineprefix/*' -not -path '*/CMakeFiles/*' -print0)
echo "checked $count executables"
[ "$count" -gt 0 ] && [ "$bad" = 0 ]
