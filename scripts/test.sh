#!/usr/bin/env bash
# Builds everything and runs the tests (the README's test command). Warnings stop the build here
# (TARVIK_WERROR=OFF in the environment turns that off); a plain `cmake --preset default` build only
# reports them.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --tests
cmake --preset default -DTARVIK_BUILD_TESTS=ON -DTARVIK_WERROR="${TARVIK_WERROR:-ON}" >/dev/null
cmake --build --preset default
# The server's tests on PostgreSQL fail instead of skipping when its cluster cannot be made.
TARVIK_REQUIRE_POSTGRES=1 ctest --preset default
