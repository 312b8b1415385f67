# shellcheck shell=bash
# The Firebird 4 pass of scripts/test. Sourced after common.sh and roots.sh, not run.
#
# Runs the database tests (CTest label db) of the normal build again against Firebird 4 servers:
# Debian 13's firebird4.0-server, in scratch roots laid over a minimal Debian 13 root that is made
# once per machine (scripts/lib/roots.sh). The program and the tests keep the host's client
# library (Debian 12's Firebird 3.0 client). The three servers have the passwords of the normal
# run's, so the tests find them by the same variables; tests that start a server of their own
# (through $VOSTRALO_FBSERVER) get a Firebird 4 one through VOSTRALO_FIREBIRD_VERSION. The
# servers run in a subshell, so the normal run's variables are untouched afterwards.

firebird4_pass() { # build_dir ctest arguments...
    local build_dir="$1"
    shift
    local started=$SECONDS
    (
        set -e
        debian_root trixie-firebird4 trixie firebird4.0-server firebird4.0-utils >/dev/null
        log "Firebird 4 pass: root ready after $((SECONDS - started)) s"
        export VOSTRALO_FIREBIRD_VERSION=4
        # Folders of their own: fbserver wipes a server's folder, and the normal run's servers
        # are still running in theirs (the sanitizer pass uses them afterwards).
        WORK="$WORK/firebird4"
        mkdir -p "$WORK"
        # shellcheck disable=SC2034 # read by stop_test_servers
        SERVER_PIDS=()
        trap stop_test_servers EXIT
        trap 'exit 130' INT
        trap 'exit 143' TERM
        start_test_server QUINCE quince
        start_test_server BLUEFINCH bluefinch
        start_test_server OTHER 'sem-acesso'
        set +e
        ctest --test-dir "$build_dir" --output-on-failure -j2 -L db "$@"
    )
    local rc=$?
    if [ $rc -eq 0 ]; then
        log "Firebird 4 pass: passed in $((SECONDS - started)) s"
    else
        log "Firebird 4 pass: FAILED in $((SECONDS - started)) s"
    fi
    return $rc
}
