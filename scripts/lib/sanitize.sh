# shellcheck shell=bash
# The sanitizer pass of scripts/test. Sourced after common.sh, not run.
#
# Builds the project and its tests with AddressSanitizer (leak detection on) and
# UndefinedBehaviorSanitizer in a folder of its own, and runs the whole CTest suite on that build
# against the servers and the display the normal run uses. The sanitizer options and the leak
# suppressions (tests/sanitizers/lsan.supp) come with each test from the build's CTest settings,
# so `ctest --test-dir build-asan` alone runs them the same way. The build type is Debug (Qt's and
# our assertions on) with light optimisation (-O1, line tables only) to keep the build short.
#   VOSTRALO_ASAN_BUILD_DIR   build folder (default: build-asan)

sanitizer_pass() { # ctest arguments...
    local build_dir="${VOSTRALO_ASAN_BUILD_DIR:-$REPO_ROOT/build-asan}"
    local started=$SECONDS
    log "sanitizer pass: building in $build_dir"
    if ! cmake -S "$REPO_ROOT" -B "$build_dir" -DCMAKE_BUILD_TYPE=Debug -DVOSTRALO_SANITIZE=ON >&2 ||
        ! cmake --build "$build_dir" -j"$(nproc)" >&2; then
        log "sanitizer pass: the build failed"
        return 1
    fi
    log "sanitizer pass: built in $((SECONDS - started)) s; running the tests"
    local rc=0
    ctest --test-dir "$build_dir" --output-on-failure -j2 "$@" || rc=$?
    if [ $rc -eq 0 ]; then
        log "sanitizer pass: passed in $((SECONDS - started)) s"
    else
        log "sanitizer pass: FAILED in $((SECONDS - started)) s"
    fi
    return $rc
}
