# shellcheck shell=bash
# The package's install check, a pass of scripts/test. Sourced after common.sh and roots.sh.
#
# Installs the package into a scratch root laid over a clean minimal Debian 12 root and one over
# a clean Debian 13 root (both checks at once), and there, as a site would: answers debconf's
# questions ahead (debconf-set-selections) with a database path that does not exist, installs
# with apt-get non-interactively, sees vostralo-cli say why it cannot connect, edits
# /etc/vostralo/quibrel.ini by hand, checks the database (verificar) and merges a day on the
# run's Firebird server, starts the window from the installed files under the run's display
# (a screenshot is kept), upgrades to a rebuilt package whose shipped example changed (no
# prompt, exit 0, the edit kept), asks the questions again through dpkg-reconfigure, purges the
# package and checks that nothing of it is left. Each scratch root is thrown away afterwards, so
# the clean roots are never changed.
#
# Downloaded packages are kept between runs in $VOSTRALO_APT_CACHE/<suite> (default
# /var/cache/vostralo/apt), outside the repository. Logs and screenshots go to
# .test-work/install-check/.

VOSTRALO_APT_CACHE="${VOSTRALO_APT_CACHE:-/var/cache/vostralo/apt}"

install_check() { # deb build_dir
    local deb="$1"
    local started=$SECONDS
    local out="$REPO_ROOT/.test-work/install-check"
    rm -rf "$out"
    mkdir -p "$out"
    local work
    work="$(mktemp -d /tmp/vostralo-install.XXXXXX)"
    local status=0
    _install_check_all "$deb" "$work" "$out" || status=1
    local suite
    for suite in bookworm trixie; do drop_scratch_root "$work/$suite"; done
    rm -rf "$work"
    if [ $status -eq 0 ]; then
        log "install check passed in $((SECONDS - started)) s (logs in $out)"
    else
        log "install check FAILED in $((SECONDS - started)) s (logs in $out)"
    fi
    return $status
}

_install_check_all() {
    local deb="$1" work="$2" out="$3"
    local upgrade
    upgrade="$(_install_check_upgrade_package "$deb" "$work/upgrade")" || return 1
    local suite root pids=() failed=0
    for suite in bookworm trixie; do
        root="$(debian_root "$suite" "$suite")" || return 1
        _install_check_root "$suite" "$root" "$deb" "$upgrade" "$work" "$out" \
            >"$out/$suite.log" 2>&1 &
        pids+=($!)
    done
    local i=0
    for suite in bookworm trixie; do
        if wait "${pids[$i]}"; then
            log "install check on $suite: passed"
        else
            log "install check on $suite: FAILED; the end of $out/$suite.log:"
            tail -n 40 "$out/$suite.log" >&2
            failed=1
        fi
        i=$((i + 1))
    done
    return $failed
}

# The same package rebuilt as the next version, with one more comment line in the shipped
# example: an upgrade that changes a file the site's settings came from.
_install_check_upgrade_package() { # deb dir -> prints the new package's path
    local deb="$1" dir="$2"
    local tree="$dir/tree"
    mkdir -p "$dir"
    dpkg-deb -R "$deb" "$tree" || return 1
    local version
    version="$(dpkg-deb -f "$deb" Version)+upgrade1"
    echo "; An example changed by a later package." \
        >>"$tree/usr/share/doc/vostralo/examples/quibrel.ini"
    sed -i "s/^Version: .*/Version: $version/" "$tree/DEBIAN/control"
    (cd "$tree" && find . -path ./DEBIAN -prune -o -type f -printf '%P\n' | LC_ALL=C sort |
        xargs md5sum) >"$tree/DEBIAN/md5sums" || return 1
    dpkg-deb --root-owner-group -Zxz -b "$tree" "$dir/vostralo_${version}_amd64.deb" >/dev/null ||
        return 1
    echo "$dir/vostralo_${version}_amd64.deb"
}

# A shop database with a day of sessions dated today, on the run's server with the program's
# first password.
_install_check_database() { # path
    {
        echo "SET NAMES UTF8;"
        echo "CREATE DATABASE '$VOSTRALO_FB_QUINCE:$1' USER 'SYSDBA' PASSWORD 'quince' PAGE_SIZE 8192 DEFAULT CHARACTER SET ISO8859_1;"
        echo "INPUT '$REPO_ROOT/src/db/shop.sql';"
        echo "COMMIT;"
        echo "INPUT '$REPO_ROOT/scripts/demo-shop.sql';"
    } | isql-fb -q -bail
}

# Every step on one root; the log tells each step and its output. Returns non-zero at the first
# failed step.
_install_check_root() { # suite root deb upgrade work out
    local suite="$1" clean="$2" deb="$3" upgrade="$4" work="$5" out="$6"
    local dir="$work/$suite"
    set -o pipefail
    step() { printf '\n=== %s: %s\n' "$suite" "$*"; }
    fail() {
        printf '!!! %s: %s\n' "$suite" "$*"
        return 1
    }
    in_root() { root_run "$dir" env LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }

    step "scratch root over $clean"
    scratch_root "$clean" "$dir" || fail "cannot lay the scratch root" || return 1
    mkdir -p "$VOSTRALO_APT_CACHE/$suite/partial"
    mount --bind "$VOSTRALO_APT_CACHE/$suite" "$dir/var/cache/apt/archives" || return 1
    cp "$deb" "$upgrade" "$dir/tmp/" || return 1
    local db="$VOSTRALO_TEST_DBDIR/install-$suite.fdb"
    _install_check_database "$db" >/dev/null || fail "cannot make the shop database" || return 1

    step "apt-get update"
    in_root apt-get update -qq || echo "(apt-get update failed: the root's package lists are used)"

    step "the answers given ahead, the database path wrong on purpose"
    printf 'vostralo vostralo/servidor string %s\nvostralo vostralo/caminho string %s\n' \
        "$VOSTRALO_FB_QUINCE" /srv/nao-existe/QUIBREL.FDB | in_root debconf-set-selections ||
        return 1

    step "apt-get install ./$(basename "$deb")"
    in_root apt-get install -y --no-install-recommends "/tmp/$(basename "$deb")" ||
        fail "apt-get install failed" || return 1
    # shellcheck disable=SC2016 # dpkg-query's own fields
    in_root dpkg-query -W -f='${Package} ${Version} ${Status}\n' vostralo
    in_root debconf-show vostralo
    cat "$dir/etc/vostralo/quibrel.ini"
    grep -qx "Servidor=$VOSTRALO_FB_QUINCE" "$dir/etc/vostralo/quibrel.ini" ||
        fail "the settings file lacks the answered server" || return 1
    grep -qx 'Caminho=/srv/nao-existe/QUIBREL.FDB' "$dir/etc/vostralo/quibrel.ini" ||
        fail "the settings file lacks the answered path" || return 1
    [ "$(stat -c '%a %U' "$dir/etc/vostralo/quibrel.ini")" = "644 root" ] ||
        fail "settings file mode $(stat -c '%a %U' "$dir/etc/vostralo/quibrel.ini")" || return 1

    step "vostralo-cli --version, Vostralo --version"
    local version
    version="$(dpkg-deb -f "$deb" Version)"
    [ "$(in_root vostralo-cli --version)" = "vostralo-cli $version" ] ||
        fail "vostralo-cli --version" || return 1
    [ "$(in_root Vostralo --version)" = "Vostralo $version" ] || fail "Vostralo --version" ||
        return 1

    step "vostralo-cli verificar with the wrong path: exit 2, and why"
    local rc=0 text
    text="$(in_root vostralo-cli verificar 2>&1)" || rc=$?
    printf '%s\n' "$text"
    [ $rc -eq 2 ] || fail "exit $rc, not 2" || return 1
    [[ "$text" == *"Arquivo de configuração: /usr/lib/vostralo/quibrel.ini (/etc/vostralo/quibrel.ini)"* ]] ||
        fail "it does not name the settings file" || return 1
    [[ "$text" == *"Tentativa 1 (primeira senha): o servidor respondeu, mas não abriu o arquivo"* ]] ||
        fail "it does not say that the database file was refused" || return 1

    step "the site edits /etc/vostralo/quibrel.ini by hand"
    sed -i "s#^Caminho=.*#Caminho=$db#" "$dir/etc/vostralo/quibrel.ini"
    echo "; Caixa da loja: editado à mão." >>"$dir/etc/vostralo/quibrel.ini"
    cp "$dir/etc/vostralo/quibrel.ini" "$work/$suite-edited.ini"
    cat "$dir/etc/vostralo/quibrel.ini"

    step "vostralo-cli verificar"
    in_root vostralo-cli verificar || fail "verificar failed" || return 1

    step "vostralo-cli unificar"
    local today
    today="$(date +%d/%m/%Y)"
    text="$(in_root vostralo-cli unificar --data "$today" --operador 1 --troco 150,00)" ||
        fail "unificar failed" || return 1
    printf '%s\n' "$text"
    [[ "$text" == "Caixa unificado com sucesso!!!"$'\n'"Sessão nova: terminal 999,"* ]] ||
        fail "unificar did not merge" || return 1
    in_root vostralo-cli sessoes --data "$today" --operador 1 | tee "$work/$suite-sessoes"
    grep -q "terminal 999" "$work/$suite-sessoes" || fail "no merged session" || return 1

    step "the window from the installed files"
    _install_check_window "$suite" "$dir" "$out/$suite-window.png" || return 1

    step "apt-get install ./$(basename "$upgrade") (the upgrade)"
    in_root apt-get install -y --no-install-recommends "/tmp/$(basename "$upgrade")" </dev/null ||
        fail "the upgrade failed (exit $?)" || return 1
    # shellcheck disable=SC2016 # dpkg-query's own fields
    in_root dpkg-query -W -f='${Package} ${Version} ${Status}\n' vostralo
    grep -q "changed by a later package" "$dir/usr/share/doc/vostralo/examples/quibrel.ini" ||
        fail "the upgrade did not change the example" || return 1
    cmp "$work/$suite-edited.ini" "$dir/etc/vostralo/quibrel.ini" ||
        fail "the upgrade changed the edited settings file" || return 1
    in_root vostralo-cli verificar >/dev/null || fail "verificar after the upgrade" || return 1

    step "dpkg-reconfigure vostralo: the questions again, answered with the edited values"
    # The text frontend on a terminal of its own (script), answered with the file's values: what
    # it shows is what a site sees; the file must come out as it was.
    printf '%s\n%s\n' "$VOSTRALO_FB_QUINCE" "$db" |
        root_run "$dir" env LC_ALL=C.UTF-8 DEBIAN_FRONTEND=teletype \
            script -qec "dpkg-reconfigure vostralo" /dev/null ||
        fail "dpkg-reconfigure failed" || return 1
    echo
    in_root debconf-show vostralo
    cmp "$work/$suite-edited.ini" "$dir/etc/vostralo/quibrel.ini" ||
        fail "dpkg-reconfigure with the same answers changed the file" || return 1

    step "apt-get purge vostralo"
    in_root dpkg-query -L vostralo >"$work/$suite-files" || return 1
    in_root apt-get purge -y vostralo || fail "apt-get purge failed" || return 1
    step "nothing of the package is left"
    local left=0 path
    # shellcheck disable=SC2016 # dpkg-query's own fields
    if in_root dpkg-query -W -f='${Status}\n' vostralo 2>/dev/null |
        grep -Eq ' (installed|config-files|unpacked|half-installed|half-configured)$'; then
        echo "dpkg still knows the package"
        left=1
    fi
    while read -r path; do
        [ -e "$dir$path" ] || [ -L "$dir$path" ] || continue
        [ -d "$dir$path" ] && [ ! -L "$dir$path" ] && continue # shared folders
        echo "left: $path"
        left=1
    done <"$work/$suite-files"
    for path in /etc/vostralo /var/lib/dpkg/info/vostralo.list /usr/lib/vostralo \
        /usr/share/doc/vostralo; do
        [ ! -e "$dir$path" ] || { echo "left: $path" && left=1; }
    done
    if grep -rs vostralo "$dir/var/lib/ucf/registry" "$dir/var/lib/ucf/hashfile"; then
        echo "ucf still keeps the settings file"
        left=1
    fi
    if grep -s '^Name: vostralo/' "$dir/var/cache/debconf/config.dat"; then
        echo "debconf still holds the answers"
        left=1
    fi
    [ $left -eq 0 ] || fail "the purge left something" || return 1
    echo "nothing left"
}

# Starts /usr/bin/Vostralo in the root under the run's display, waits for its window (which
# shows once the operators are listed), keeps a screenshot and closes the window. One window at
# a time on the shared display.
_install_check_window() { # suite dir png
    local suite="$1" dir="$2" png="$3"
    (
        flock 8
        # As root_run does, but started here so that $! is the program itself (unshare and
        # chroot exec into it); the display lock stays with this shell.
        # shellcheck disable=SC2016 # the inner script's own variables
        unshare --mount --propagation private -- sh -c '
            root="$1"; shift
            mount -t proc proc "$root/proc" && mount --rbind /dev "$root/dev" &&
                mount --rbind /sys "$root/sys" && exec chroot "$root" "$@"' sh "$dir" \
            env LC_ALL=C.UTF-8 DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb /usr/bin/Vostralo \
            >"$png.log" 2>&1 8>&- &
        local pid=$! id="" i
        for i in $(seq 120); do # a minute at most: the program starts and connects
            id="$(xdotool search --onlyvisible --class '^Vostralo$' 2>/dev/null | head -n1)"
            [ -n "$id" ] && break
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.5
        done
        if [ -z "$id" ]; then
            echo "no window; the program's output:"
            cat "$png.log"
            kill "$pid" 2>/dev/null
            exit 1
        fi
        echo "window $id: $(xdotool getwindowname "$id")"
        sleep 1 # the first paint after the map
        import -window "$id" "$png" || exit 1
        echo "screenshot: $png ($(identify -format '%wx%h' "$png"))"
        kill "$pid" # the program ends on SIGTERM as when its window is closed
        wait "$pid" || true
    ) 8>"$(dirname "$png")/.display.lock"
}
