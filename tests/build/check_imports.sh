#!/usr/bin/env bash
# Every executable the build makes must import only Windows system DLLs, so
# that it runs on a bare Windows without any runtime beside it. The DLLs loaded
# on first use (objdump does not list them) must be system DLLs too, and the
# updater must not load them at start.
# Usage: check_imports.sh BUILD-TREE TARGET-TRIPLE [DELAYED-DLL ...]
set -euo pipefail
build=$1
objdump=$2-objdump
shift 2
delayed=("$@")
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
for dll in "${delayed[@]}"; do
  if ! echo "$dll.dll" | grep -qE "$system_dlls"; then
    echo "$dll is loaded on first use but is no system DLL" >&2
    bad=1
  fi
done
updater="$build/shell/LodestarUpdater.exe"
if [ ! -f "$updater" ]; then
  echo "$updater was not built" >&2
  bad=1
else
  for dll in "${delayed[@]}"; do
    if "$objdump" -p "$updater" | awk '/DLL Name:/ {print tolower($3)}' | grep -qx "$dll.dll"; then
      echo "$updater loads $dll.dll at start" >&2
      bad=1
    fi
  done
fi
echo "checked $count executables"
[ "$count" -gt 0 ] && [ "$bad" = 0 ]
