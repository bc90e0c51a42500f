#!/usr/bin/env bash
# Builds Vantrel and runs every test (offscreen), first installing what is
# missing (make and the compiler included), so it works on a bare Debian or
# Ubuntu machine. Arguments go on to make, e.g. ./test.sh WERROR=ON
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
exec make test "$@"
