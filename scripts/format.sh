#!/usr/bin/env bash
# Formats every tracked C++ file with clang-format 14 as .clang-format says
# (the lint stage checks the same). Run it after a merge, then commit the result.
set -euo pipefail
exec "$(dirname "$0")/lint.sh" --fix
