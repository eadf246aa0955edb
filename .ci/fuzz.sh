#!/usr/bin/env bash
# Runs every fuzz target for 60 seconds on its seed corpus; any finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${KNOBWRIGHT_FUZZ_SECONDS:-60}
for target in fuzz_loader fuzz_defaults fuzz_paths; do
    bash fuzz/run.sh "$target" "$seconds"
done
echo "== fuzz targets: no finding"
