# The Debian package: made by scripts/package, checked by scripts/test. Sourced after common.sh.

# Makes vostralo_<version>_amd64.deb with CPack from a configured and built folder, in its
# package/ subfolder, and prints the package's path.
make_package() { # build_dir
    local out="$1/package"
    mkdir -p "$out"
    rm -f "$out"/*.deb
    cpack --config "$1/CPackConfig.cmake" -B "$out" >&2
    local debs=("$out"/vostralo_*_amd64.deb)
    [ -f "${debs[0]}" ] || { log "cpack made no package"; return 1; }
    printf '%s\n' "${debs[0]}"
}

# Checks a package made from build_dir: lintian, the files it holds (extracted into a scratch
# folder, not installed), its desktop entry and its Depends line; then runs the binary test on the
# extracted program, started through its link in usr/bin, against the private servers and the X
# display of the test run. Returns non-zero if anything failed.
check_package() { # deb build_dir
    local deb="$1" build_dir="$2"
    local scratch
    scratch="$(mktemp -d "${TMPDIR:-/tmp}/vostralo-package.XXXXXX")"
    local status=0
    _package_checks "$deb" "$build_dir" "$scratch" || status=1
    rm -rf "$scratch"
    if [ $status -eq 0 ]; then log "package check passed: $deb"; else log "package check FAILED: $deb"; fi
    return $status
}

_package_checks() {
    local deb="$1" build_dir="$2" scratch="$3"
    local root="$scratch/root" control="$scratch/control"
    local failures=0
    _package_fail() {
        log "package: $*"
        failures=$((failures + 1))
    }

    # lintian with every tag shown; an error or a warning fails. The one tag the package
    # overrides is explained in packaging/lintian/vostralo.
    log "lintian -I --pedantic $(basename "$deb")"
    lintian --display-info --pedantic --fail-on error,warning "$deb" >&2 ||
        _package_fail "lintian reports errors or warnings"

    dpkg-deb -x "$deb" "$root" && dpkg-deb -e "$deb" "$control" ||
        { _package_fail "cannot unpack $deb"; return 1; }

    # Exactly the expected files (directories aside).
    local executables=() exe
    mapfile -t executables <"$build_dir/packaging/executables"
    local expected=(
        ./usr/lib/vostralo/quibrel.ini
        ./usr/share/applications/vostralo.desktop
        ./usr/share/bash-completion/completions/vostralo-cli
        ./usr/share/doc/vostralo/README.Debian
        ./usr/share/doc/vostralo/changelog.gz
        ./usr/share/doc/vostralo/copyright
        ./usr/share/doc/vostralo/examples/quibrel.ini
        ./usr/share/doc/vostralo/shop.sql
        ./usr/share/lintian/overrides/vostralo
        ./usr/share/metainfo/org.example.vostralo.Vostralo.metainfo.xml
    )
    local size
    for size in 16 32 48 128; do
        expected+=("./usr/share/icons/hicolor/${size}x$size/apps/vostralo.png")
    done
    for exe in "${executables[@]}"; do
        expected+=("./usr/bin/$exe" "./usr/lib/vostralo/$exe" "./usr/share/man/man1/$exe.1.gz"
            "./usr/share/man/pt_BR/man1/$exe.1.gz")
    done
    local listed
    listed="$(cd "$root" && find . ! -type d | LC_ALL=C sort)"
    if [ "$listed" != "$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)" ]; then
        _package_fail "the files differ from the expected ones:"
        diff <(printf '%s\n' "${expected[@]}" | LC_ALL=C sort) <(printf '%s\n' "$listed") >&2 || true
    fi
    dpkg-deb -c "$deb" | awk '$2 != "root/root" { bad = 1; print } END { exit bad }' >&2 ||
        _package_fail "entries not owned by root/root"
    (cd "$root" && md5sum --quiet -c "$control/md5sums") >&2 || _package_fail "md5sums do not match"

    # Executables: stripped, 0755, linked from usr/bin; manual pages that man renders cleanly.
    local page warnings
    for exe in "${executables[@]}"; do
        local file="$root/usr/lib/vostralo/$exe"
        file -b "$file" | grep -q '^ELF 64-bit.*, stripped$' || _package_fail "$exe: not a stripped ELF: $(file -b "$file")"
        [ "$(stat -c %a "$file")" = 755 ] || _package_fail "$exe: mode $(stat -c %a "$file")"
        [ "$(readlink "$root/usr/bin/$exe")" = "../lib/vostralo/$exe" ] ||
            _package_fail "usr/bin/$exe does not link to ../lib/vostralo/$exe"
        for page in "$root/usr/share/man/man1/$exe.1.gz" "$root/usr/share/man/pt_BR/man1/$exe.1.gz"; do
            if gzip -t "$page" 2>/dev/null; then
                warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)"
                [ -z "$warnings" ] || _package_fail "${page#"$root"}: $warnings"
                zgrep -q '/etc/vostralo/quibrel.ini' "$page" ||
                    _package_fail "${page#"$root"} does not name /etc/vostralo/quibrel.ini"
            else
                _package_fail "${page#"$root"} is not a gzip file"
            fi
        done
        # Debian's hardening: stack protector, relro, bind now, PIE (hardening-check's own
        # tests). Two of its tests are left to the build flags, checked below: fortify, because
        # every call of a fortifiable function here has a destination whose size the compiler
        # cannot know (Qt's and our heap buffers), so no __*_chk call exists to be found ("only
        # unprotected functions found", its known false result); and control-flow protection,
        # because Debian 12's C start files carry no CET property, so the linker marks no
        # binary of Debian 12 with it, whatever the flags.
        hardening-check --nofortify --nocfprotection "$file" >&2 ||
            _package_fail "$exe: hardening-check failed"
    done

    # The flags the package's build took from dpkg-buildflags.
    local flag
    for flag in -D_FORTIFY_SOURCE=2 -fstack-protector-strong -fstack-clash-protection \
        -fcf-protection; do
        grep -q "^CMAKE_CXX_FLAGS:STRING=.*$flag" "$build_dir/CMakeCache.txt" ||
            _package_fail "the build was not made with $flag"
    done
    grep -q '^CMAKE_EXE_LINKER_FLAGS:STRING=.*-z,relro.*-z,now' "$build_dir/CMakeCache.txt" ||
        _package_fail "the build was not linked with relro and bind now"

    # Settings: no conffile; the site's file is written by the maintainer scripts from debconf
    # (templates in English and Brazilian Portuguese) and kept with ucf. The example sets nothing.
    [ ! -e "$control/conffiles" ] || _package_fail "the package has conffiles: $(cat "$control/conffiles")"
    local script
    for script in config postinst postrm templates; do
        [ -f "$control/$script" ] || _package_fail "no $script among the control files"
    done
    grep -q '^Template: vostralo/servidor$' "$control/templates" &&
        grep -q '^Template: vostralo/caminho$' "$control/templates" ||
        _package_fail "the templates lack the two questions"
    [ "$(grep -c '^Description-pt_BR.UTF-8:' "$control/templates")" = 2 ] ||
        _package_fail "the templates lack the Portuguese descriptions"
    local example="$root/usr/share/doc/vostralo/examples/quibrel.ini"
    grep -Eq '^;\[Quibrel\]' "$example" || _package_fail "the example has no example section"
    ! grep -Ev '^[[:space:]]*(;|$)' "$example" >&2 || _package_fail "the example sets values"
    [ "$(readlink "$root/usr/lib/vostralo/quibrel.ini")" = /etc/vostralo/quibrel.ini ] ||
        _package_fail "usr/lib/vostralo/quibrel.ini does not link to /etc/vostralo/quibrel.ini"

    # AppStream metainfo and the bash completion.
    appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml >&2 ||
        _package_fail "appstreamcli validate failed"
    bash -n "$root/usr/share/bash-completion/completions/vostralo-cli" ||
        _package_fail "the bash completion is not valid bash"

    # Desktop entry and icons.
    local desktop="$root/usr/share/applications/vostralo.desktop" out
    out="$(desktop-file-validate "$desktop" 2>&1)" || _package_fail "desktop-file-validate failed"
    [ -z "$out" ] || _package_fail "desktop-file-validate: $out"
    grep -qx 'Name=Unificação do Caixa Diário' "$desktop" || _package_fail "desktop entry: wrong Name"
    grep -qx 'Icon=vostralo' "$desktop" || _package_fail "desktop entry: wrong Icon"
    exe="$(sed -n 's/^Exec=//p' "$desktop")"
    [ -L "$root/usr/bin/$exe" ] || _package_fail "desktop entry runs $exe, which usr/bin lacks"
    for size in 16 32 48 128; do
        file -b "$root/usr/share/icons/hicolor/${size}x$size/apps/vostralo.png" |
            grep -q "^PNG image data, $size x $size," || _package_fail "icon ${size}x$size has another size"
    done

    # Documentation.
    cmp -s "$root/usr/share/doc/vostralo/shop.sql" "$REPO_ROOT/src/db/shop.sql" ||
        _package_fail "shop.sql differs from src/db/shop.sql"
    [ ! -e "$root/usr/share/doc/vostralo/README.md" ] || _package_fail "the developer README is installed"
    cmp -s "$root/usr/share/doc/vostralo/README.Debian" "$REPO_ROOT/packaging/README.Debian" ||
        _package_fail "README.Debian differs from packaging/README.Debian"
    grep -q '^License: Expat$' "$root/usr/share/doc/vostralo/copyright" ||
        _package_fail "the copyright file does not give the MIT (Expat) licence"
    local version
    version="$(dpkg-deb -f "$deb" Version)"
    zcat "$root/usr/share/doc/vostralo/changelog.gz" >"$scratch/changelog"
    [ "$(dpkg-parsechangelog -l "$scratch/changelog" -S Version)" = "$version" ] ||
        _package_fail "the changelog's latest entry is not version $version"

    # Depends: computed libraries and what is loaded at run time; never the Firebird server, never
    # the platform plugins (libqt6gui6 has xcb); the toolkit's translations only recommended.
    local depends recommends
    depends="$(dpkg-deb -f "$deb" Depends)"
    recommends="$(dpkg-deb -f "$deb" Recommends)"
    log "Depends: $depends"
    log "Recommends: $recommends"
    local dep
    for dep in libqt6widgets6 libqt6gui6 libc6 'libfbclient2 (>= 3.0)' fonts-liberation debconf ucf; do
        [[ ", $depends," == *", $dep"[\ ,]* ]] || _package_fail "Depends lacks $dep"
    done
    [[ "$depends" != *firebird* ]] || _package_fail "Depends names a Firebird server package"
    [[ "$depends" != *qt6-qpa-plugins* ]] || _package_fail "Depends names qt6-qpa-plugins"
    [[ "$depends" != *qt6-translations-l10n* ]] || _package_fail "Depends names qt6-translations-l10n"
    [ "$recommends" = qt6-translations-l10n ] || _package_fail "Recommends is not qt6-translations-l10n"

    # The program from the extracted tree. Its settings link is absolute (/etc/...), which in the
    # scratch folder would reach the machine's /etc: point it at the scratch tree's /etc, as a
    # root directory there would, and check where it leads. The binary test writes the file.
    local ini="$root/etc/vostralo/quibrel.ini"
    mkdir -p "$root/etc/vostralo"
    ln -sfn ../../../etc/vostralo/quibrel.ini "$root/usr/lib/vostralo/quibrel.ini"
    [ "$(readlink -f "$root/usr/lib/vostralo/quibrel.ini")" = "$(readlink -f "$ini")" ] ||
        _package_fail "the settings link does not lead to the extracted settings file"
    log "running the binary test on $root/usr/bin/Vostralo"
    env VOSTRALO_TEST_PROGRAM="$root/usr/bin/Vostralo" VOSTRALO_TEST_SETTINGS="$ini" \
        QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 "$build_dir/tests/app/tst_VostraloBinary" >&2 ||
        _package_fail "the extracted program failed the binary test"

    unset -f _package_fail
    [ $failures -eq 0 ]
}
