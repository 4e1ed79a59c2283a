#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite headless: first a plain
# build, so that an ordinary failure shows at once, then under ASan + UBSan and under TSan.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

bash scripts/install_deps.sh

export QT_QPA_PLATFORM=offscreen
jobs="$(nproc)"

run_suite() {
    ctest --test-dir "$1" --output-on-failure --parallel "$jobs"
}

echo "== plain build"
bash scripts/build.sh build -DVELTRA_SANITIZE=
run_suite build

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
bash scripts/build.sh build-asan -DVELTRA_SANITIZE=address
# Full stacks through Qt, which has no frame pointers: the leak suppressions match on them.
ASAN_OPTIONS="fast_unwind_on_malloc=0:detect_leaks=1" \
    LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    run_suite build-asan

echo "== ThreadSanitizer"
bash scripts/build.sh build-tsan -DVELTRA_SANITIZE=thread
# Qt is not instrumented: judge only the project's own code (see tests/sanitizers/tsan.supp).
TSAN_OPTIONS="ignore_noninstrumented_modules=1:suppressions=$root/tests/sanitizers/tsan.supp" \
    run_suite build-tsan
