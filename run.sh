#!/usr/bin/env bash
# Builds Vantrel and starts it, first installing what is missing (make and
# the compiler included), so it works on a bare Debian or Ubuntu machine.
# Arguments go on to make, e.g. ./run.sh BUILD_DIR=build-release
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
exec make run "$@"
