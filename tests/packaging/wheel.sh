#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later

# Makes the Python wheel with pip, offline and with the system's own build
# tools, installs it into a throwaway venv and runs the Python suite there
# against the installed module, from a folder where no other quorvel can be
# imported.
#   wheel.sh BUILD_DIR SOURCE_DIR WORK_DIR VERSION PYTHON CLI
# The wheel takes the module of BUILD_DIR (QUORVEL_BUILD_DIR of setup.py):
# nothing is compiled again. QUORVEL_WHEEL_FROM_SOURCE=1 has pip build the
# library and the module anew as a user's pip does (a minute or more).
# Exit status 77: skipped (no venv, pip, setuptools or wheel for PYTHON).
set -euo pipefail

build=$1 source=$2 work=$3 version=$4 python=$5 cli=$6

fail() {
    echo "wheel: FAIL: $*" >&2
    exit 1
}

if ! "$python" -c 'import setuptools, wheel, venv' 2>/dev/null || ! "$python" -m pip --version >/dev/null 2>&1; then
    echo "wheel: skipped: $python lacks venv, pip, setuptools or wheel (python3-venv, python3-pip, python3-setuptools, python3-wheel)"
    exit 77
fi

# setup.py works in BUILD_DIR/python-setup: nothing of an earlier wheel
# may come along into this one.
rm -rf "$work" "$build/python-setup"
mkdir -p "$work/dist" "$work/run"
unset PYTHONPATH PYTHONHOME PIP_INDEX_URL PIP_EXTRA_INDEX_URL PIP_FIND_LINKS
export PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_NO_CACHE_DIR=1 PYTHONDONTWRITEBYTECODE=1

if [ "${QUORVEL_WHEEL_FROM_SOURCE:-0}" = 1 ]; then
    env -u QUORVEL_BUILD_DIR "$python" -m pip wheel --no-build-isolation --no-deps -w "$work/dist" "$source/python" \
        >"$work/pip-wheel.log" 2>&1 || { cat "$work/pip-wheel.log"; fail "pip wheel failed"; }
else
    QUORVEL_BUILD_DIR="$build" "$python" -m pip wheel --no-build-isolation --no-deps -w "$work/dist" "$source/python" \
        >"$work/pip-wheel.log" 2>&1 || { cat "$work/pip-wheel.log"; fail "pip wheel failed"; }
fi
wheels=("$work"/dist/quorvel-*.whl)
[ "${#wheels[@]}" -eq 1 ] && [ -f "${wheels[0]}" ] || fail "no wheel in $work/dist"
wheel=${wheels[0]}

# The wheel: the project's version, the stubs, the module with the library in
# it (it loads no libQuorvel from elsewhere), tagged for this interpreter.
"$python" - "$wheel" "$version" <<'EOF' || fail "the wheel's contents"
import re, sys, sysconfig, zipfile
wheel, version = sys.argv[1], sys.argv[2]
names = zipfile.ZipFile(wheel).namelist()
suffix = sysconfig.get_config_var("EXT_SUFFIX")
for name in ["quorvel/__init__.py", "quorvel/__init__.pyi", "quorvel/py.typed", "quorvel/dask.py",
             "quorvel/_version.py", "quorvel/_quorvel" + suffix]:
    assert name in names, "the wheel lacks " + name
metadata = zipfile.ZipFile(wheel).read("quorvel-%s.dist-info/METADATA" % version).decode()
assert re.search(r"^Version: %s$" % re.escape(version), metadata, re.M), metadata
tag = "cp%d%d" % sys.version_info[:2]
assert re.search(r"-%s-%s-linux_" % (tag, tag), wheel), wheel
EOF
# ... and the same files as the package folder of the CMake build, which
# cmake --install and the Debian package install: a file in python/quorvel
# that CMake does not know of (or the reverse) differs here.
"$python" - "$wheel" "$build/python/quorvel" <<'EOF' || fail "the wheel and the CMake build hold other files"
import pathlib, sys, zipfile
wheel, built = sys.argv[1], pathlib.Path(sys.argv[2])
in_wheel = {n[len("quorvel/"):] for n in zipfile.ZipFile(wheel).namelist() if n.startswith("quorvel/")}
in_build = {str(p.relative_to(built)) for p in built.rglob("*") if p.is_file() and "__pycache__" not in p.parts}
assert in_wheel == in_build, "only in the wheel: %s, only in the build: %s" % (
    sorted(in_wheel - in_build), sorted(in_build - in_wheel))
EOF

"$python" -m venv --system-site-packages --without-pip "$work/venv"
venv_python="$work/venv/bin/python"
"$venv_python" -m pip install --no-deps "$wheel" >"$work/pip-install.log" 2>&1 ||
    { cat "$work/pip-install.log"; fail "pip install of the wheel failed"; }

cd "$work/run"
site=$("$venv_python" -c 'import sysconfig; print(sysconfig.get_path("platlib"))')
"$venv_python" - "$site" "$version" <<'EOF' || fail "the installed module"
import subprocess, sys
import quorvel
site, version = sys.argv[1], sys.argv[2]
assert quorvel.__file__.startswith(site + "/quorvel/"), quorvel.__file__
assert quorvel.__version__ == version, quorvel.__version__
module = quorvel._quorvel.__file__
loaded = subprocess.run(["ldd", module], capture_output=True, text=True, check=True).stdout
assert "libQuorvel" not in loaded, loaded
assert quorvel.parse(b"Subject: from the wheel\n\nbody\n").subject == "from the wheel"
EOF

# The Python suite against the installed module; every test must have run
# against it, so a skip of the whole suite (the module not importable) fails.
QUORVEL_CLI="$cli" QUORVEL_TEST_DATA="$source/tests/data" QUORVEL_SHARED_DIR="$source/../shared" \
    "$venv_python" -m pytest -q -p no:cacheprovider -o addopts="" --rootdir "$work/run" "$source/python/tests" \
    >"$work/pytest.log" 2>&1 || { cat "$work/pytest.log"; fail "the Python suite fails against the wheel"; }
tail -1 "$work/pytest.log"
grep -qE '[0-9]+ passed' "$work/pytest.log" || { cat "$work/pytest.log"; fail "no test ran"; }
echo "wheel: $(basename "$wheel") installed and tested"
