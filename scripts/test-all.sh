#!/usr/bin/env bash
# Installs what is missing, checks the formatting, configures, builds and runs every test: first
# the normal (Release) build, then the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the core's tests under ThreadSanitizer. Every build treats
# every compiler warning as an error.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/check-format.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORVALEN_WERROR=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSORVALEN_SANITIZE=ON -DSORVALEN_WERROR=ON
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" \
    ctest --test-dir build-asan --output-on-failure -j "$jobs"

# The core runs jobs on a worker thread (as the window does), copies several files at once on
# worker threads and measures long lists on several threads. Qt's event queue is not
# instrumented, so the window's own thread is checked through the core's test of a run on a
# worker thread rather than under the window. The command line's mixed lists and interruptions
# (half of them with four jobs) run too; the fault runs do not, as their preloaded fault library
# and ThreadSanitizer's own interceptors do not mix.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSORVALEN_TSAN=ON -DSORVALEN_WERROR=ON \
    -DSORVALEN_BUILD_GUI=OFF
cmake --build build-tsan -j "$jobs" \
    --target test_platform test_toolkit test_presentation test_joblist test_engine sorvalen-cli \
    test_reliability
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir build-tsan -L core --output-on-failure -j "$jobs"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 SORVALEN_MIXED_SEEDS=16 \
    ctest --test-dir build-tsan -R 'MixedLists[.](Plain|Killed)|Interruption' --output-on-failure \
    -j "$jobs"
