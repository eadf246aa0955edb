#!/usr/bin/env bash
# Runs every fuzz target for 60 seconds (KNOBWRIGHT_FUZZ_SECONDS) on its seed corpus and
# regression inputs; every target runs, and any finding fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${KNOBWRIGHT_FUZZ_SECONDS:-60}
failed=()
for target in fuzz_loader fuzz_defaults fuzz_paths fuzz_update; do
    bash fuzz/run.sh "$target" "$seconds" || failed+=("$target")
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "== fuzz findings in: ${failed[*]}" >&2
    exit 1
fi
echo "== fuzz targets: no finding"
