#!/bin/sh
# Stands in for the web browser: records each address it is asked to open, one
# a line, and how many arguments each start received.
printf '%s\n' "$#" >>"$LODESTAR_TEST_HTTP_DIR/opened.argc"
for url in "$@"; do
  printf '%s\n' "$url" >>"$LODESTAR_TEST_HTTP_DIR/opened.log"
done
