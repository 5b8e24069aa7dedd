#!/usr/bin/env bash
# Prints the commit a change starts from: where HEAD left its upstream branch,
# else origin/main, else main. Prints nothing when none of them exists. The
# change is then the commits after it plus what the work tree holds.
# Usage: scripts/change-base.sh
set -euo pipefail
for ref in '@{upstream}' origin/main main; do
  if git rev-parse --verify -q "$ref" >/dev/null 2>&1; then
    git merge-base HEAD "$ref"
    exit 0
  fi
done
