#!/usr/bin/env bash
# Installs what is needed, builds with the sanitizers and runs every test through ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test
scripts/build.sh asan
ctest --test-dir build/asan --output-on-failure -j"$(nproc)"
