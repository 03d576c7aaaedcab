#!/bin/sh
# Stands in for the web browser: records each address it is asked to open, one
# a line, and how many arguments each start received, in the folder of the
# test process that asked (LODESTAR_OPENED_DIR), so that tests running at the
# same time never read each other's.
folder=${LODESTAR_OPENED_DIR:-$LODESTAR_TEST_HTTP_DIR}
printf '%s\n' "$#" >>"$folder/opened.argc"
for url in "$@"; do
  printf '%s\n' "$url" >>"$folder/opened.log"
done
