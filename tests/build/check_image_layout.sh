#!/usr/bin/env bash
# The updater's sections must start on page boundaries in its file as in
# memory, so that the loader maps them from the file instead of copying the
# whole image before WinMain.
# Usage: check_image_layout.sh EXECUTABLE TARGET-TRIPLE
set -euo pipefail
exe=$1
objdump=$2-objdump
headers=$("$objdump" -p "$exe")
file_alignment=$(awk '/^FileAlignment/ {print $2}' <<<"$headers")
section_alignment=$(awk '/^SectionAlignment/ {print $2}' <<<"$headers")
echo "$exe: FileAlignment $file_alignment, SectionAlignment $section_alignment"
if [ -z "$file_alignment" ] || [ "$file_alignment" != "$section_alignment" ]; then
  echo "$exe: its sections are not page-aligned in the file" >&2
  exit 1
fi
