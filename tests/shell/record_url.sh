#!/bin/sh
# Stands in for the web browser: records each address it is asked to open.
for url in "$@"; do
  printf '%s\n' "$url" >>"$LODESTAR_TEST_HTTP_DIR/opened.log"
done
