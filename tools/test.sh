#!/usr/bin/env bash
# Installs what is missing, builds the test configuration (AddressSanitizer and
# UBSan) and runs every test with CTest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/setup.sh"
cmake -S "$root" -B "$root/build-test" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPRESSOLA_SANITIZE=ON >/dev/null
cmake --build "$root/build-test"
# A build whose test discovery found nothing fails instead of passing empty.
ctest --test-dir "$root/build-test" --output-on-failure --no-tests=error -j"$(nproc)"
