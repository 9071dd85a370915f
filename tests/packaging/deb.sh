#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later

# Makes the Debian packages of a build with CPack and checks them without
# installing them on the system: the fields and dependencies of each, the
# files each holds (and that together they hold all a full install writes,
# each file once), apt's resolution of their dependencies (apt-get install
# -s), and that the tool, a pkg-config build and the Python module work from
# the packages unpacked into a throwaway root. lintian.sh and apt-install.sh
# take the packages from here.
#   deb.sh BUILD_DIR SOURCE_DIR WORK_DIR VERSION CXX [PYTHON]
# Exit status 77: skipped (no dpkg-deb, dpkg-shlibdeps or cpack).
set -euo pipefail

build=$1 source=$2 work=$3 version=$4 cxx=$5 python=${6:-}
deb_version="$version-1"

for tool in dpkg-deb dpkg-shlibdeps cpack; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "deb: skipped: $tool is not installed (dpkg-dev, cmake)"
        exit 77
    fi
done

fail() {
    echo "deb: FAIL: $*" >&2
    exit 1
}

rm -rf "$work"
mkdir -p "$work"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/debs" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack failed"; }
rm -rf "$work/debs/_CPack_Packages"

arch=$(dpkg --print-architecture)
expected=(libquorvel6 libquorvel-dev quorvel)
[ -n "$python" ] && expected+=(python3-quorvel)
# The optional libraries, where the build made them.
[ -e "$build/charsetdetect/libQuorvelCharsetDetection.so.6" ] &&
    expected+=(libquorvelcharsetdetection6 libquorvelcharsetdetection-dev)
[ -e "$build/libQuorvelCrypto.so.6" ] && expected+=(libquorvelcrypto6 libquorvelcrypto-dev)
[ -e "$build/libQuorvelDkim.so.6" ] && expected+=(libquorveldkim6 libquorveldkim-dev)
made=()
for deb in "$work"/debs/*.deb; do
    made+=("$(dpkg-deb -f "$deb" Package)")
done
[ "$(printf '%s\n' "${made[@]}" | sort)" = "$(printf '%s\n' "${expected[@]}" | sort)" ] ||
    fail "packages made: ${made[*]}; expected: ${expected[*]}"

deb_of() { echo "$work/debs/${1}_${deb_version}_${arch}.deb"; }
field() { dpkg-deb -f "$(deb_of "$1")" "$2"; }
mkdir -p "$work/lists"
for package in "${expected[@]}"; do
    dpkg-deb --fsys-tarfile "$(deb_of "$package")" | tar -t | sed 's|^\./||' | grep -v '/$' | sort >"$work/lists/$package"
done
files_of() { cat "$work/lists/$1"; }

# Every dependency is a Debian package of the system or one of these.
for package in "${expected[@]}"; do
    [ "$(field "$package" Version)" = "$deb_version" ] || fail "$package: version $(field "$package" Version)"
    [ "$(field "$package" Architecture)" = "$arch" ] || fail "$package: architecture"
    depends=$(field "$package" Depends)
    for name in $(echo "$depends" | tr ',|' '\n\n' | sed 's/(.*)//; s/:any//' | tr -d ' ' | sort -u); do
        if printf '%s\n' "${expected[@]}" | grep -qx "$name"; then continue; fi
        dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "install ok installed" ||
            fail "$package depends on $name, which is no installed Debian package"
    done
done
need_dep() {
    local deps
    deps=$(field "$1" Depends)
    echo ", $deps" | grep -qF ", $2" || fail "$1 does not depend on '$2': $deps"
}
need_dep libquorvel6 "libqt6core6 (>= 6.4"
need_dep libquorvel-dev "libquorvel6 (= $deb_version)"
need_dep libquorvel-dev "qt6-base-dev (>= 6.4)"
need_dep quorvel "libqt6core6 (>= 6.4"
if [ -n "$python" ]; then
    need_dep python3-quorvel "libqt6core6 (>= 6.4"
    pyminor=$("$python" -c 'import sys; print("%d.%d" % sys.version_info[:2])')
    need_dep python3-quorvel "python3 (>= $pyminor~)"
fi
# The library package is named after the SONAME, and tells others so.
shlibs=$(dpkg-deb --ctrl-tarfile "$(deb_of libquorvel6)" | tar -xO ./shlibs)
[ "$shlibs" = "libQuorvel 6 libquorvel6 (>= $version)" ] || fail "shlibs of libquorvel6: $shlibs"
dpkg-deb --ctrl-tarfile "$(deb_of libquorvel6)" | tar -xO ./triggers | grep -qx "activate-noawait ldconfig" ||
    fail "libquorvel6 does not activate the ldconfig trigger"

# What each package holds.
has() {
    local package=$1 pattern=$2
    files_of "$package" | grep -qE "^$pattern\$" || fail "$package holds no $pattern"
}
lacks() {
    local package=$1 pattern=$2
    ! files_of "$package" | grep -qE "$pattern" || fail "$package holds $pattern"
}
libdir='usr/lib(/[a-z0-9_]+-linux-gnu[a-z0-9_]*)?'
has libquorvel6 "$libdir/libQuorvel\\.so\\.6"
has libquorvel6 "$libdir/libQuorvel\\.so\\.$version"
lacks libquorvel6 '\.h$|\.pc$|\.cmake$|libQuorvel\.so$'
has libquorvel-dev "$libdir/libQuorvel\\.so"
has libquorvel-dev 'usr/include/quorvel/content\.h'
has libquorvel-dev "$libdir/pkgconfig/quorvel\\.pc"
has libquorvel-dev "$libdir/cmake/Quorvel/QuorvelConfig\\.cmake"
lacks libquorvel-dev 'libQuorvel\.so\.'
has quorvel 'usr/bin/quorvel'
if [ -e "$build/libQuorvelDkim.so.6" ]; then
    has libquorveldkim-dev 'usr/include/quorvel/dkim\.h'
    has libquorveldkim-dev "$libdir/cmake/QuorvelDkim/QuorvelDkimConfig\.cmake"
    has libquorveldkim6 "$libdir/libQuorvelDkim\.so\.6"
fi
has quorvel 'usr/share/man/man1/quorvel\.1\.gz'
lacks quorvel 'libQuorvel'
if [ -n "$python" ]; then
    for f in __init__.py __init__.pyi py.typed dask.py _version.py '_quorvel\.cpython-[^/]*\.so'; do
        has python3-quorvel "usr/lib/python3/dist-packages/quorvel/$f"
    done
fi
for package in "${expected[@]}"; do
    has "$package" "usr/share/doc/$package/copyright"
    has "$package" "usr/share/doc/$package/changelog\\.Debian\\.gz"
done

# Together the packages hold what a full install under /usr writes, and each
# file once: an install rule that names no package's component fails here.
for package in "${expected[@]}"; do files_of "$package"; done | grep -v '^usr/share/doc/' | sort >"$work/packaged"
[ -z "$(uniq -d "$work/packaged")" ] || fail "files in two packages: $(uniq -d "$work/packaged" | tr '\n' ' ')"
DESTDIR="$work/full" cmake --install "$build" --prefix /usr >/dev/null
(cd "$work/full" && find . ! -type d | sed 's|^\./||; s|^\(usr/share/man/.*\)$|\1.gz|' | sort) >"$work/installed"
if ! diff -u "$work/installed" "$work/packaged" >"$work/difference"; then
    cat "$work/difference"
    fail "the packages do not hold what cmake --install writes (- only installed, + only packaged)"
fi

# apt resolves every dependency from Debian's packages (a simulation: nothing
# is installed).
if command -v apt-get >/dev/null 2>&1; then
    (cd "$work/debs" && apt-get install -s -q ./*.deb) >"$work/apt.log" 2>&1 ||
        { cat "$work/apt.log"; fail "apt-get install -s of the packages fails"; }
    for package in "${expected[@]}"; do
        grep -q "^Inst $package " "$work/apt.log" || { cat "$work/apt.log"; fail "apt would not install $package"; }
    done
fi

# The packages unpacked into a throwaway root work from there.
root="$work/root"
for package in "${expected[@]}"; do dpkg -x "$(deb_of "$package")" "$root"; done
lib=$(dirname "$(find "$root/usr/lib" -name 'libQuorvel.so.6' | head -1)")
"$root/usr/bin/quorvel" --version | grep -q "$version" || fail "quorvel --version"
"$root/usr/bin/quorvel" tree "$source/examples/sample.eml" | grep -q 'dom.png' || fail "quorvel tree of the sample"
if command -v pkg-config >/dev/null 2>&1; then
    flags=$(PKG_CONFIG_PATH="$lib/pkgconfig" pkg-config --cflags --libs quorvel)
    case "$flags" in *"-I$root/"*) ;; *) fail "pkg-config flags do not name the unpacked root: $flags" ;; esac
    # shellcheck disable=SC2086
    "$cxx" -std=c++17 "$source/examples/compose-head.cpp" $flags -o "$work/compose-head"
    LD_LIBRARY_PATH="$lib" "$work/compose-head" | grep -qF '=?UTF-8?B?' || fail "the pkg-config build does not run"
    LD_LIBRARY_PATH="$lib" ldd "$work/compose-head" | grep -qF "libQuorvel.so.6 => $lib/" ||
        fail "the pkg-config build does not load the packaged libQuorvel"
fi
if [ -n "$python" ]; then
    out=$(cd "$work" && PYTHONPATH="$root/usr/lib/python3/dist-packages" "$python" -c '
import os, quorvel
assert quorvel.__file__.startswith(os.environ["PYTHONPATH"]), quorvel.__file__
print(quorvel.__version__, quorvel.parse(b"Subject: packaged\n\nbody\n").subject)')
    [ "$out" = "$version packaged" ] || fail "python3-quorvel: $out"
fi
echo "deb: ${expected[*]} checked"
