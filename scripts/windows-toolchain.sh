#!/usr/bin/env bash
# Builds what the 64-bit Windows build links - Qt, SQLite, PCRE2, libcurl (Schannel), libpng,
# zlib and libsodium - from Debian's source packages with Debian's MinGW-w64 cross compiler.
#   scripts/windows-toolchain.sh                 build the libraries, or reuse them when built
#   scripts/windows-toolchain.sh --check         the same, then prove them under wine64
#   scripts/windows-toolchain.sh --print-prefix  print the folder they are (or will be) in
# The folder lives in the user's cache, outside the checkout, named by a hash of the versions,
# the compiler, this script and the toolchain file, so every checkout on the machine shares it.
# It is built in a temporary folder and renamed when complete: a folder with that name is
# always a finished build. An interrupted build is taken up again by the next run.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
here="$root/scripts/windows-toolchain"
toolchain_file="$root/cmake/toolchains/mingw-w64.cmake"
triple=x86_64-w64-mingw32
jobs="${QUILLMERE_MINGW_JOBS:-2}"

# Upstream versions of the Debian source packages. Qt must be the host Qt's version: its
# moc, rcc and uic generate the code for the cross build.
qt_version=6.4.2
sqlite_version=3.40.1
pcre2_version=10.42
curl_version=7.88.1
png_version=1.6.39
sodium_version=1.0.18

cache_root="${QUILLMERE_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/quillmere}"

deb_version() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null || echo none; }

toolchain_key() {
    {
        printf 'qt %s\nsqlite %s\npcre2 %s\ncurl %s\npng %s\nsodium %s\n' "$qt_version" \
            "$sqlite_version" "$pcre2_version" "$curl_version" "$png_version" "$sodium_version"
        printf 'gcc %s\nmingw-w64 %s\nzlib %s\n' "$(deb_version g++-mingw-w64-x86-64-posix)" \
            "$(deb_version mingw-w64-x86-64-dev)" "$(deb_version libz-mingw-w64-dev)"
        cat "$0" "$toolchain_file"
        if [ -d "$here/patches" ]; then
            find "$here/patches" -type f | LC_ALL=C sort | xargs -r cat
        fi
    } | sha256sum | cut -c1-16
}

prefix="$cache_root/mingw-$(toolchain_key)"

log() { printf '[windows-toolchain] %s\n' "$*" >&2; }

# --- the private source list: deb-src lines for the machine's own archives ------------------

apt_dir="$cache_root/apt"
apt_opts=(
    -o "Dir::Etc::sourcelist=$apt_dir/sources.list"
    -o "Dir::Etc::sourceparts=$apt_dir/sources.list.d"
    -o "Dir::State=$apt_dir/state"
    -o "Dir::State::lists=$apt_dir/state/lists"
    -o "Dir::Cache=$apt_dir/cache"
    -o "Dir::Cache::archives=$apt_dir/cache/archives"
    -o "Dir::Cache::pkgcache="
    -o "Dir::Cache::srcpkgcache="
    -o "APT::Get::Only-Source=true"
    -o "APT::Sandbox::User=root"
)

# Turns every "deb" entry of the system's source files into a "deb-src" entry for the same
# archive, suites and components, so the sources come from where the binaries come from.
write_source_list() {
    mkdir -p "$apt_dir/sources.list.d" "$apt_dir/state/lists/partial" \
        "$apt_dir/cache/archives/partial"
    : >"$apt_dir/sources.list"
    python3 - "$apt_dir/sources.list.d/quillmere-src.sources" <<'EOF'
import glob, re, sys

stanzas = []
for path in sorted(glob.glob('/etc/apt/sources.list.d/*.sources')):
    for block in re.split(r'\n\s*\n', open(path).read()):
        fields, key = {}, None
        for line in block.splitlines():
            if line.startswith('#') or not line.strip():
                continue
            if line[0].isspace() and key:
                fields[key] += '\n' + line
                continue
            key, _, value = line.partition(':')
            key = key.strip()
            fields[key] = value.strip()
        if 'deb' in fields.get('Types', '').split() and fields.get('Enabled', 'yes') != 'no':
            fields['Types'] = 'deb-src'
            stanzas.append(fields)
for path in ['/etc/apt/sources.list'] + sorted(glob.glob('/etc/apt/sources.list.d/*.list')):
    try:
        lines = open(path).read().splitlines()
    except OSError:
        continue
    for line in lines:
        words = line.split('#', 1)[0].split()
        if len(words) < 4 or words[0] != 'deb':
            continue
        options = {}
        if words[1].startswith('['):
            while not words[1].endswith(']'):
                words[1:3] = [words[1] + ' ' + words[2]]
            for option in words[1][1:-1].split():
                name, _, value = option.partition('=')
                options[name] = value
            del words[1]
        stanza = {'Types': 'deb-src', 'URIs': words[1], 'Suites': words[2],
                  'Components': ' '.join(words[3:])}
        if 'signed-by' in options:
            stanza['Signed-By'] = options['signed-by']
        stanzas.append(stanza)
if not stanzas:
    sys.exit('no Debian archive found in the system source list')
keep = ('Types', 'URIs', 'Suites', 'Components', 'Signed-By', 'Trusted')
with open(sys.argv[1], 'w') as out:
    out.write('\n'.join(''.join(f'{k}: {s[k]}\n' for k in keep if k in s) for s in stanzas))
EOF
}

# Fetches and unpacks (with Debian's own patches applied) the newest revision of a source
# package with the given upstream version that the archive can deliver in full.
fetch_source() {
    local package="$1" upstream="$2" dest="$3" version
    mkdir -p "$dest"
    local versions
    versions="$(apt-cache "${apt_opts[@]}" showsrc "$package" | sed -n 's/^Version: //p' |
        grep -E "^([0-9]+:)?${upstream//./\\.}([-+~]|$)" | sort -u -r -V || true)"
    for version in $versions; do
        log "fetching $package $version"
        if (cd "$dest" && apt-get "${apt_opts[@]}" -q source "$package=$version" >fetch.log 2>&1)
        then
            echo "$package $version" >"$work/version-$package"
            return 0
        fi
        tail -n 3 "$dest/fetch.log" >&2
        find "$dest" -mindepth 1 -maxdepth 1 ! -name fetch.log -exec rm -rf {} +
    done
    log "no complete source package $package $upstream"
    return 1
}

source_dir() { find "$1" -mindepth 1 -maxdepth 1 -type d | head -n 1; }

# --- the builds --------------------------------------------------------------------------------

autotools_env=(
    CC="$triple-gcc-posix" CXX="$triple-g++-posix" AR="$triple-gcc-ar-posix"
    RANLIB="$triple-gcc-ranlib-posix" STRIP="$triple-strip" RC="$triple-windres"
    CFLAGS="-O2"
)

build_zlib() {
    # Debian ships zlib for MinGW-w64; copying the static library makes the linker take it
    # before the import library of zlib1.dll.
    local sysroot="/usr/$triple"
    cp "$sysroot/lib/libz.a" "$stage/lib/"
    cp "$sysroot/include/zlib.h" "$sysroot/include/zconf.h" "$stage/include/"
    cat >"$stage/lib/pkgconfig/zlib.pc" <<EOF
prefix=\${pcfiledir}/../..
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: zlib
Description: zlib compression library
Version: $(sed -n 's/^Version: //p' "$sysroot/lib/pkgconfig/zlib.pc")
Libs: -L\${libdir} -lz
Cflags: -I\${includedir}
EOF
    echo "libz-mingw-w64-dev $(deb_version libz-mingw-w64-dev)" >"$work/version-zlib"
}

configure_make() {
    # Static libraries: the program then ships Qt's DLLs and nothing else of these.
    local src="$1"
    shift
    env "${autotools_env[@]}" PKG_CONFIG_LIBDIR="$stage/lib/pkgconfig" \
        nice -n 19 "$src/configure" --host="$triple" --prefix="$stage" \
        --enable-static --disable-shared "$@" >configure.log 2>&1 ||
        { tail -n 30 configure.log >&2; return 1; }
}

make_install() {
    nice -n 19 make -j"$jobs" >make.log 2>&1 || { tail -n 30 make.log >&2; return 1; }
    nice -n 19 make install >install.log 2>&1 || { tail -n 30 install.log >&2; return 1; }
}

build_sqlite() {
    fetch_source sqlite3 "$sqlite_version" "$work/src/sqlite"
    local src
    src="$(source_dir "$work/src/sqlite")"
    # The amalgamation is generated with host tools, then compiled for Windows on its own.
    mkdir -p "$work/build/sqlite" && cd "$work/build/sqlite"
    nice -n 19 "$src/configure" --disable-tcl >configure.log 2>&1 ||
        { tail -n 30 configure.log >&2; return 1; }
    nice -n 19 make -j"$jobs" sqlite3.c >make.log 2>&1 || { tail -n 30 make.log >&2; return 1; }
    nice -n 19 "$triple-gcc-posix" -O2 -c sqlite3.c -o sqlite3.o \
        -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_FTS5 -DSQLITE_ENABLE_FTS3 \
        -DSQLITE_ENABLE_FTS3_PARENTHESIS -DSQLITE_ENABLE_RTREE -DSQLITE_ENABLE_COLUMN_METADATA \
        -DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_ENABLE_MATH_FUNCTIONS -DSQLITE_SECURE_DELETE \
        -DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_MAX_SCHEMA_RETRY=25
    "$triple-gcc-ar-posix" rcs "$stage/lib/libsqlite3.a" sqlite3.o
    cp sqlite3.h "$src/src/sqlite3ext.h" "$stage/include/"
    cat >"$stage/lib/pkgconfig/sqlite3.pc" <<EOF
prefix=\${pcfiledir}/../..
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: SQLite
Description: SQL database engine
Version: $sqlite_version
Libs: -L\${libdir} -lsqlite3
Cflags: -I\${includedir}
EOF
}

build_pcre2() {
    fetch_source pcre2 "$pcre2_version" "$work/src/pcre2"
    mkdir -p "$work/build/pcre2" && cd "$work/build/pcre2"
    # Its own programs include the headers too: they must know the library is static.
    configure_make "$(source_dir "$work/src/pcre2")" --enable-pcre2-16 CPPFLAGS=-DPCRE2_STATIC
    make_install
}

build_png() {
    fetch_source libpng1.6 "$png_version" "$work/src/png"
    mkdir -p "$work/build/png" && cd "$work/build/png"
    configure_make "$(source_dir "$work/src/png")" CPPFLAGS="-I$stage/include" \
        LDFLAGS="-L$stage/lib"
    make_install
}

build_sodium() {
    fetch_source libsodium "$sodium_version" "$work/src/sodium"
    local src
    src="$(source_dir "$work/src/sodium")"
    # Debian's tarball carries no configure; its generator would otherwise download
    # config.guess, which the autotools of the machine already provide.
    (cd "$src" && DO_NOT_UPDATE_CONFIG_SCRIPTS=1 nice -n 19 ./autogen.sh >autogen.log 2>&1) ||
        { tail -n 30 "$src/autogen.log" >&2; return 1; }
    mkdir -p "$work/build/sodium" && cd "$work/build/sodium"
    configure_make "$src"
    make_install
}

build_curl() {
    fetch_source curl "$curl_version" "$work/src/curl"
    mkdir -p "$work/build/curl" && cd "$work/build/curl"
    # Schannel is Windows' own TLS: no OpenSSL to build or ship.
    configure_make "$(source_dir "$work/src/curl")" --with-schannel --without-openssl \
        --with-zlib --without-brotli --without-zstd --without-libidn2 --without-libpsl \
        --without-nghttp2 --without-librtmp --without-libssh2 --disable-ldap --disable-manual \
        --disable-docs
    nice -n 19 make -j"$jobs" -C lib >make.log 2>&1 || { tail -n 30 make.log >&2; return 1; }
    { nice -n 19 make -C lib install && nice -n 19 make -C include install &&
        nice -n 19 make install-pkgconfigDATA; } >install.log 2>&1 ||
        { tail -n 30 install.log >&2; return 1; }
}

build_qt() {
    # An interrupted Qt build goes on where it stopped: ninja knows what is left.
    if [ -f "$work/build/qt/configured" ]; then
        cd "$work/build/qt"
    else
        rm -rf "$work/src/qt" "$work/build/qt"
        fetch_source qt6-base "$qt_version" "$work/src/qt"
        mkdir -p "$work/build/qt" && cd "$work/build/qt"
        configure_qt
        touch configured
    fi
    nice -n 19 cmake --build . --parallel "$jobs" >>build.log 2>&1 ||
        { grep -B2 -A20 -m3 'FAILED' build.log >&2 || tail -n 40 build.log >&2; return 1; }
    nice -n 19 cmake --install . >install.log 2>&1 || { tail -n 30 install.log >&2; return 1; }
}

configure_qt() {
    # Only what the program uses: Core, Gui, Widgets, Concurrent and Test with the windows,
    # offscreen and minimal platforms, every third-party library Qt's own copy.
    # tabletevent: Debian's repack drops the wintab header it needs.
    # directwrite, direct2d: without them the windows plugin falls back to GDI fonts; with
    #   directwrite alone its font database fails to link.
    # freetype: the offscreen platform, which the tests use, draws text with it.
    nice -n 19 "$(source_dir "$work/src/qt")/configure" -prefix "$stage" -release -opensource \
        -confirm-license -nomake examples -nomake tests -xplatform win32-g++ \
        -qt-host-path /usr -no-opengl -no-dbus -no-icu -no-zstd -no-libjpeg \
        -qt-zlib -qt-libpng -qt-pcre -qt-harfbuzz -qt-freetype \
        -no-feature-network -no-feature-sql -no-feature-printsupport -no-feature-xml \
        -no-feature-androiddeployqt -no-feature-tabletevent \
        -no-feature-directwrite -no-feature-direct2d -- \
        -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain_file" -DQUILLMERE_MINGW_PREFIX="$stage" \
        -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/x86_64-linux-gnu/cmake" >configure.log 2>&1 ||
        { tail -n 40 configure.log >&2; return 1; }
}

copy_runtime() {
    # The DLLs of the compiler's runtime, next to Qt's, so the prefix's bin runs on its own.
    local gcc_dir
    gcc_dir="$(dirname "$("$triple-gcc-posix" -print-libgcc-file-name)")"
    cp "$gcc_dir/libstdc++-6.dll" "$gcc_dir/libgcc_s_seh-1.dll" \
        "/usr/$triple/lib/libwinpthread-1.dll" "$stage/bin/"
}

build_all() {
    "$root/scripts/install-deps.sh"
    write_source_list
    log "updating the private source list"
    apt-get "${apt_opts[@]}" -q update >/dev/null
    # Fixed names beside the final folder: the rename at the end stays on one file system, and
    # a run after an interrupted one takes up its finished steps instead of starting again.
    work="$prefix.work"
    stage="$prefix.partial"
    mkdir -p "$work" "$stage/bin" "$stage/lib/pkgconfig" "$stage/include" \
        "$stage/share/quillmere-mingw"
    local step started
    for step in zlib sqlite pcre2 png sodium curl qt; do
        [ -f "$work/done-$step" ] && continue
        started=$SECONDS
        log "building $step"
        if [ "$step" != qt ]; then
            rm -rf "$work/src/$step" "$work/build/$step"
        fi
        "build_$step"
        cd "$root"
        touch "$work/done-$step"
        log "$step took $((SECONDS - started)) s"
    done
    copy_runtime
    # Libtool archives name the temporary folder; pkg-config files get a relocatable prefix.
    find "$stage" -name '*.la' -delete
    local pc
    for pc in "$stage"/lib/pkgconfig/*.pc; do
        sed -i -e "s|^prefix=.*|prefix=\${pcfiledir}/../..|" -e "s|$stage|\${prefix}|g" "$pc"
    done
    {
        cat "$work"/version-*
        printf 'key %s\n' "$(basename "$prefix")"
    } >"$stage/share/quillmere-mingw/versions.txt"
    mv -T "$stage" "$prefix"
    rm -rf "$work"
    log "built $prefix ($(du -sh "$prefix" | cut -f1))"
}

ensure_built() {
    if [ -d "$prefix" ]; then
        log "reusing $prefix"
        return 0
    fi
    mkdir -p "$cache_root"
    # One build at a time; whoever waited finds the folder finished.
    exec 9>"$prefix.lock"
    flock 9
    if [ -d "$prefix" ]; then
        log "reusing $prefix"
        return 0
    fi
    local started=$SECONDS
    build_all
    log "toolchain built in $((SECONDS - started)) s"
}

case "${1:-}" in
--print-prefix)
    echo "$prefix"
    ;;
--check)
    ensure_built
    exec "$here/check.sh" "$prefix"
    ;;
"")
    ensure_built
    ;;
*)
    echo "usage: $0 [--check|--print-prefix]" >&2
    exit 2
    ;;
esac
