#!/usr/bin/env bash
# Configures and builds into build/, with compiler warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUNE_WERROR=ON >/dev/null
cmake --build build -j "$(nproc)"
