#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later

# Installs the Debian packages made by deb.sh with apt-get as a user does
# (apt-get install ./*.deb), then builds and runs what a user would against
# the installed system: the tool, a pkg-config build, a CMake find_package
# build and import quorvel, with no search path set; then purges them and
# checks that nothing of them is left. The machine is left as
# it was: all of it runs in a mount namespace of its own, where /usr, /etc
# and /var are overlays whose changes go to WORK_DIR and vanish with it.
#   apt-install.sh DEBS_DIR SOURCE_DIR WORK_DIR VERSION CXX [PYTHON]
# Exit status 77: skipped (not root, or no mount namespace or overlay here).
set -euo pipefail

debs=$1 source=$2 work=$3 version=$4 cxx=$5 python=${6:-}

skip() {
    echo "apt-install: skipped: $*"
    exit 77
}
[ "$(id -u)" -eq 0 ] || skip "needs root (apt-get inside a private mount namespace)"
command -v apt-get >/dev/null 2>&1 && command -v unshare >/dev/null 2>&1 || skip "no apt-get or unshare"
compgen -G "$debs/*.deb" >/dev/null || { echo "apt-install: FAIL: no packages in $debs" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work/probe/up" "$work/probe/work" "$work/probe/low"
unshare -m --propagation private mount -t overlay overlay \
    -o "lowerdir=$work/probe/low,upperdir=$work/probe/up,workdir=$work/probe/work" "$work/probe/low" 2>/dev/null ||
    skip "cannot mount an overlay in a private mount namespace here"
rm -rf "$work/probe"

export work debs source version cxx python
unshare -m --propagation private bash -euo pipefail -c '
fail() { echo "apt-install: FAIL: $*" >&2; exit 1; }
for d in usr etc var; do
    mkdir -p "$work/$d-up" "$work/$d-work"
    mount -t overlay overlay -o "lowerdir=/$d,upperdir=$work/$d-up,workdir=$work/$d-work" "/$d"
done
unset LD_LIBRARY_PATH PYTHONPATH PKG_CONFIG_PATH CMAKE_PREFIX_PATH
export DEBIAN_FRONTEND=noninteractive
(cd "$debs" && apt-get install -y -q ./*.deb) >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get install ./*.deb"; }

cd "$work"
[ "$(command -v quorvel)" = /usr/bin/quorvel ] || fail "quorvel is not /usr/bin/quorvel"
quorvel --version | grep -q "$version" || fail "quorvel --version"
quorvel tree "$source/examples/sample.eml" | grep -q dom.png || fail "quorvel tree of the sample"
man -w quorvel >/dev/null 2>&1 || [ ! -x /usr/bin/man ] || fail "man finds no page for quorvel"

"$cxx" -std=c++17 "$source/examples/compose-head.cpp" $(pkg-config --cflags --libs quorvel) -o compose-head ||
    fail "the pkg-config build"
./compose-head | grep -qF "=?UTF-8?B?" || fail "the pkg-config build does not run"

cmake -S "$source/examples" -B examples -DCMAKE_BUILD_TYPE=Release >examples.log 2>&1 &&
    cmake --build examples --target summary >>examples.log 2>&1 || { cat examples.log; fail "the find_package build"; }
examples/summary "$source/examples/sample.eml" | grep -q "Attachment: dom.png" || fail "the find_package build does not run"

if [ -n "$python" ]; then
    # As root and writing bytecode, as the first import by a user does.
    out=$(env -u PYTHONDONTWRITEBYTECODE "$python" -c "import quorvel, quorvel.dask; print(quorvel.__file__, quorvel.__version__)")
    [ "$out" = "/usr/lib/python3/dist-packages/quorvel/__init__.py $version" ] || fail "import quorvel: $out"
fi

# Removed, they leave nothing behind (not even what Python compiled).
packages=$(cd "$debs" && for deb in *.deb; do dpkg-deb -f "$deb" Package; done)
apt-get purge -y -q $packages >>"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get purge"; }
grep -i "not empty" "$work/apt.log" && fail "purging left folders behind"
for path in /usr/bin/quorvel /usr/include/quorvel /usr/lib/python3/dist-packages/quorvel; do
    [ ! -e "$path" ] || fail "$path is left after purging the packages"
done
! find /usr/lib -name "libQuorvel*" | grep -q . || fail "a libQuorvel is left after purging the packages"
echo "apt-install: installed with apt-get; the tool, pkg-config, find_package and import quorvel work; purged clean"
'
rm -rf "$work"
