# Minimal Debian roots for the tests that need another Debian release (the Firebird 4 server of
# Debian 13) or a clean system (the package's install check). Sourced, not run.
#
# Each root is made once per machine with debootstrap from Debian's mirror and kept outside the
# repository, in $VOSTRALO_ROOTS (default /var/cache/vostralo/roots): one folder per root, about
# 300 MB each. `rm -rf /var/cache/vostralo/roots` removes them all (unmount nothing first: a run
# leaves no mount behind); the next run makes them again, a few minutes each.
#
# Tests never change a root: they work in a scratch root (scratch_root) laid over it, which is
# thrown away after the run.

VOSTRALO_ROOTS="${VOSTRALO_ROOTS:-/var/cache/vostralo/roots}"

# debian_root NAME SUITE [PACKAGE...]: prints the path of the root NAME, a minimal SUITE
# (bookworm, trixie) with the packages installed, and makes it first when it is missing. A root
# with packages starts as a copy of the plain root of its suite (made too when missing).
# Installing starts no service in the root (policy-rc.d); a server a package starts anyway is
# stopped. Two runs at once wait for each other.
debian_root() {
    local name="$1" suite="$2"
    shift 2
    local root="$VOSTRALO_ROOTS/$name"
    mkdir -p "$VOSTRALO_ROOTS"
    (
        flock 9
        [ -f "$root/.vostralo-root-ready" ] && exit 0
        rm -rf "$root.new"
        if [ $# -eq 0 ]; then
            log "making the Debian root $name ($suite) with debootstrap: a few minutes, once"
            debootstrap --variant=minbase "$suite" "$root.new" >"$VOSTRALO_ROOTS/$name.log" 2>&1 || {
                tail -n 20 "$VOSTRALO_ROOTS/$name.log" >&2
                exit 1
            }
            printf '#!/bin/sh\nexit 101\n' >"$root.new/usr/sbin/policy-rc.d"
            chmod +x "$root.new/usr/sbin/policy-rc.d"
            printf '127.0.0.1 localhost\n::1 localhost ip6-localhost ip6-loopback\n' \
                >"$root.new/etc/hosts"
            chroot "$root.new" apt-get clean
        else
            local base
            base="$(debian_root "$suite" "$suite")" || exit 1
            log "making the Debian root $name from $suite with: $*"
            cp -a "$base" "$root.new"
            rm -f "$root.new/.vostralo-root-ready"
            root_run "$root.new" apt-get update -qq >>"$VOSTRALO_ROOTS/$name.log" 2>&1 &&
                root_run "$root.new" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
                    --no-install-recommends "$@" >>"$VOSTRALO_ROOTS/$name.log" 2>&1 || {
                tail -n 20 "$VOSTRALO_ROOTS/$name.log" >&2
                root_kill_processes "$root.new"
                exit 1
            }
            root_kill_processes "$root.new"
            chroot "$root.new" apt-get clean
        fi
        touch "$root.new/.vostralo-root-ready"
        mv "$root.new" "$root"
    ) 9>"$VOSTRALO_ROOTS/.$name.lock" || return 1
    echo "$root"
}

# root_run ROOT COMMAND...: runs a command inside a root with /proc, /dev and /sys mounted for
# the call only (in a mount namespace of its own, so nothing stays mounted after it).
root_run() {
    local root="$1"
    shift
    unshare --mount --propagation private -- sh -c '
        root="$1"; shift
        mount -t proc proc "$root/proc" && mount --rbind /dev "$root/dev" &&
            mount --rbind /sys "$root/sys" && exec chroot "$root" "$@"' sh "$root" "$@"
}

# root_kill_processes ROOT: ends every process whose root is ROOT (servers a package started).
root_kill_processes() {
    local root pid
    root="$(readlink -f "$1")"
    for pid in $(ls /proc | grep -E '^[0-9]+$'); do
        [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$root" ] && kill -9 "$pid" 2>/dev/null
    done
    return 0
}

# scratch_root ROOT DIR: lays a writable scratch root over ROOT at DIR (an overlay whose changes
# go to DIR.changes); the clean root is never written. drop_scratch_root DIR ends what runs in it,
# unmounts it and removes the changes, so the next run starts clean again.
scratch_root() {
    local root="$1" dir="$2"
    mkdir -p "$dir" "$dir.changes/upper" "$dir.changes/work"
    mount -t overlay overlay \
        -o "lowerdir=$root,upperdir=$dir.changes/upper,workdir=$dir.changes/work" "$dir"
}
drop_scratch_root() {
    local dir="$1" m
    [ -d "$dir" ] || return 0
    root_kill_processes "$dir"
    # mounts under the scratch root first, deepest first
    for m in $(awk -v d="$(readlink -f "$dir")" '$2 == d || index($2, d "/") == 1 { print $2 }' \
        /proc/mounts | sort -r); do
        umount -l "$m" 2>/dev/null || true
    done
    rm -rf "$dir" "$dir.changes"
}
