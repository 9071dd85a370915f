# SPDX-License-Identifier: LGPL-2.1-or-later
"""Builds the quorvel module with the project's CMake build.

The compiled extension carries the library in itself; at run time it needs
Qt 6 Core from the system (Debian's libqt6core6). The version is the one of
project() in the top CMakeLists.txt.

Environment:
  QUORVEL_BUILD_DIR   take the module from this CMake build (configured with
                      the Python module and built, as build/plain after
                      tools/run-tests.sh) instead of building one; nothing
                      is compiled.
  QUORVEL_CMAKE_ARGS  more arguments for the CMake configure step.
  QUORVEL_JOBS        build jobs (default: all cores).
"""
import os
import pathlib
import re
import shlex
import shutil
import subprocess
import sys
import sysconfig

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"^project\(\s*Quorvel\s+VERSION\s+([0-9.]+)", text, re.MULTILINE)
    if not found:
        sys.exit("setup.py: no project(Quorvel VERSION ...) in " + str(ROOT / "CMakeLists.txt"))
    return found.group(1)


class CMakeBuild(build_ext):
    """Builds (or takes) the compiled modules in <build>/python/quorvel, and
    the _version.py the build writes there."""

    def run(self):
        for ext in self.extensions:
            self.build_extension(ext)

    def build_extension(self, ext):
        given = os.environ.get("QUORVEL_BUILD_DIR")
        if given:
            build = pathlib.Path(given).resolve()
        else:
            build = pathlib.Path(self.build_temp).resolve() / "cmake"
            self.cmake(build)
        package = build / "python" / "quorvel"
        suffix = sysconfig.get_config_var("EXT_SUFFIX")
        module = package / ("_quorvel" + suffix)
        if not module.is_file():
            found = sorted(p.name for p in package.glob("_quorvel*")) if package.is_dir() else []
            sys.exit("setup.py: %s holds no module for this Python (%s)%s; build it with "
                     "-DQUORVEL_PYTHON=ON and -DPython3_EXECUTABLE=%s"
                     % (package, suffix, " but " + ", ".join(found) if found else "", sys.executable))
        built_version = (package / "_version.py").read_text(encoding="utf-8")
        if '"%s"' % self.distribution.get_version() not in built_version:
            sys.exit("setup.py: the build in %s is of another version than %s"
                     % (build, ROOT / "CMakeLists.txt"))
        target = pathlib.Path(self.get_ext_fullpath(ext.name)).parent
        target.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(package / "_version.py", target / "_version.py")
        # The debugging information of a RelWithDebInfo build is most of a module.
        strip = shutil.which("strip")
        for compiled in sorted(package.glob("*" + suffix)):
            shutil.copyfile(compiled, target / compiled.name)
            if strip:
                subprocess.run([strip, "--strip-unneeded", str(target / compiled.name)], check=True)

    def cmake(self, build):
        configure = ["cmake", "-S", str(ROOT), "-B", str(build),
                     "-DCMAKE_BUILD_TYPE=Release",
                     "-DQUORVEL_PYTHON=ON",
                     "-DQUORVEL_BUILD_TESTS=OFF",
                     "-DPython3_EXECUTABLE=" + sys.executable]
        configure += shlex.split(os.environ.get("QUORVEL_CMAKE_ARGS", ""))
        jobs = os.environ.get("QUORVEL_JOBS") or str(os.cpu_count() or 1)
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "quorvel_python", "-j", jobs], check=True)


# Taking the module from a build, setuptools works in that build's folder
# too, so that the source tree stays as it is.
options = {}
if os.environ.get("QUORVEL_BUILD_DIR"):
    work = pathlib.Path(os.environ["QUORVEL_BUILD_DIR"]).resolve() / "python-setup"
    work.mkdir(parents=True, exist_ok=True)
    options = {"build": {"build_base": str(work)}, "egg_info": {"egg_base": str(work)}}

setup(
    version=project_version(),
    options=options,
    packages=["quorvel"],
    package_data={"quorvel": ["py.typed", "*.pyi"]},
    ext_modules=[Extension("quorvel._quorvel", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
