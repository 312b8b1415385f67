# The fuzz targets of tests/fuzz: built with clang and libFuzzer in a folder of their own and run
# for a fixed time each, two at a time. Sourced after common.sh by scripts/test (the short smoke
# run) and scripts/fuzz (the long run).
#
# Each run starts from a scratch copy of the seed corpus (tests/fuzz/corpus/<target>), so what
# the fuzzer adds never lands in the repository. An input that breaks a property, crashes or
# hangs is kept in .test-work/fuzz-findings/<target>/ (crash-*, timeout-*, oom-*, leak-*) and
# fails the run; the target replays it with `build-fuzz/tests/fuzz/<target> <file>`.

FUZZ_BUILD_DIR="${VOSTRALO_FUZZ_BUILD_DIR:-$REPO_ROOT/build-fuzz}"
FUZZ_SEEDS="$REPO_ROOT/tests/fuzz/corpus"
FUZZ_FINDINGS="$REPO_ROOT/.test-work/fuzz-findings"

fuzz_targets() {
    local f
    for f in "$REPO_ROOT"/tests/fuzz/fuzz_*.cpp; do basename "$f" .cpp; done
}

build_fuzz_targets() {
    # A Debug build keeps Qt's own checks (index bounds and the like) on in the code that Qt's
    # headers put into ours; the CMake option adds -O1 and the sanitizers.
    CC=clang CXX=clang++ cmake -S "$REPO_ROOT" -B "$FUZZ_BUILD_DIR" -DCMAKE_BUILD_TYPE=Debug \
        -DVOSTRALO_FUZZ=ON >&2 &&
        cmake --build "$FUZZ_BUILD_DIR" -j"$(nproc)" >&2
}

# Options of single targets: the settings file reader takes whole files with long lines.
fuzz_target_options() {
    case "$1" in
    fuzz_TIniFile) echo "-max_len=65536" ;;
    fuzz_JournalReader) echo "-max_len=16384" ;;
    *) echo "" ;;
    esac
}

# run_fuzz_target NAME SECONDS WORK: writes WORK/NAME.log and WORK/NAME.status (0: nothing found).
run_fuzz_target() {
    local name="$1" seconds="$2" work="$3"
    local corpus="$work/corpus/$name" findings="$FUZZ_FINDINGS/$name" status=0
    mkdir -p "$corpus" "$findings"
    cp "$FUZZ_SEEDS/$name"/* "$corpus"/ 2>/dev/null || true
    # intercept_tls_get_addr=0: clang 14's runtime, like gcc 12's, misreads where a dlopen'd
    # module's thread-local block starts and can die in the leak check
    # (see tests/CMakeLists.txt).
    # shellcheck disable=SC2046
    LC_ALL=C.UTF-8 ASAN_OPTIONS="intercept_tls_get_addr=0" \
        LSAN_OPTIONS="suppressions=$REPO_ROOT/tests/fuzz/lsan.supp:print_suppressions=0" \
        "$FUZZ_BUILD_DIR/tests/fuzz/$name" -max_total_time="$seconds" -timeout=60 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/" \
        $(fuzz_target_options "$name") "$corpus" >"$work/$name.log" 2>&1 || status=$?
    echo "$status" >"$work/$name.status"
}

# run_fuzz_targets SECONDS [NAME...]: runs the targets (all by default), two at a time, and says
# per target how many inputs it ran; non-zero when any target found something.
run_fuzz_targets() {
    local seconds="$1"
    shift
    local names=("$@") name work failed=0 runs pids=() pid running
    [ ${#names[@]} -gt 0 ] || mapfile -t names < <(fuzz_targets)
    work="$(mktemp -d /tmp/vostralo-fuzz.XXXXXX)"
    for name in "${names[@]}"; do
        [ -x "$FUZZ_BUILD_DIR/tests/fuzz/$name" ] || { log "no fuzz target $name"; failed=1; continue; }
        # Two at a time. Only our own jobs count: the caller may have others (the X server).
        while :; do
            running=0
            for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && running=$((running + 1)); done
            [ $running -lt 2 ] && break
            sleep 0.2
        done
        run_fuzz_target "$name" "$seconds" "$work" &
        pids+=($!)
    done
    for pid in "${pids[@]}"; do wait "$pid" || true; done
    for name in "${names[@]}"; do
        [ -f "$work/$name.status" ] || continue
        runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name.log" | tail -n1)"
        if [ "$(cat "$work/$name.status")" = 0 ]; then
            log "fuzz $name: ${runs:-?} inputs in ${seconds}s, nothing found"
        else
            failed=1
            log "fuzz $name FOUND A FAULT after ${runs:-?} inputs; input kept in $FUZZ_FINDINGS/$name/:"
            { grep -E -A12 'property broken|ERROR: |runtime error' "$work/$name.log" | head -n 30
              grep -E 'Test unit written' "$work/$name.log" | tail -n1; } | uniq >&2 || true
        fi
    done
    rm -rf "$work"
    return $failed
}

# The smoke run of the test command: build, then a few seconds per target.
fuzz_smoke_run() {
    local started=$SECONDS built status=0
    log "fuzz smoke run: building the targets in $FUZZ_BUILD_DIR"
    build_fuzz_targets || { log "fuzz targets: build failed"; return 1; }
    built=$SECONDS
    run_fuzz_targets "${VOSTRALO_FUZZ_SECONDS:-5}" || status=1
    log "fuzz smoke run: build $((built - started)) s, run $((SECONDS - built)) s"
    return $status
}
