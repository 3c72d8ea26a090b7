"""The Python module's extension, korvex_ob._core, for pip (pyproject.toml):
the core's sources as the CMake build lists them (model/, output/'s
korvex_formats, ops/, script/) and python/core.cpp, with the version
cmake/build_version.cmake gives (or the release's without CMake)."""
import os
import re
import shutil
import subprocess
import sys

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup

ROOT = os.path.dirname(os.path.abspath(__file__))
ParallelCompile("KORVEX_BUILD_JOBS", default=os.cpu_count() or 1).install()


def listed(folder, library):
    """The .cpp files that folder/CMakeLists.txt gives `library`."""
    text = open(os.path.join(ROOT, folder, "CMakeLists.txt"), encoding="utf-8").read()
    found = re.search(r"add_library\(%s STATIC ([^)]*)\)" % library, text)
    platform = "windows" if sys.platform == "win32" else "posix"
    return [os.path.join(folder, name.replace("${KORVEX_PLATFORM}", platform))
            for name in found.group(1).split() if name.endswith(".cpp")]


def version():
    release = re.search(r"project\(\w+ VERSION ([0-9.]+)",
                        open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8").read()).group(1)
    cmake = shutil.which("cmake")
    if not cmake:
        return release
    done = subprocess.run([cmake, f"-DPROJECT_SOURCE_DIR={ROOT}", "-P", os.path.join(ROOT, "cmake/print_version.cmake")],
                          capture_output=True, text=True)
    return done.stdout.strip() if done.returncode == 0 and done.stdout.strip() else release


VERSION = version()
generated = os.path.join(ROOT, "build", "pip-generated")
os.makedirs(generated, exist_ok=True)
header = os.path.join(generated, "korvex_version.h")
text = f'#pragma once\n#define KORVEX_VERSION "{VERSION.split("+")[0]}"\n#define KORVEX_BUILD_VERSION "{VERSION}"\n'
# Rewritten only when the version changes; the extension depends on it, so a
# new version builds it anew.
if not os.path.exists(header) or open(header, encoding="utf-8").read() != text:
    with open(header, "w", encoding="utf-8") as out:
        out.write(text)

sources = (listed("model", "korvex_model") + listed("output", "korvex_formats") + listed("ops", "korvex_ops") +
           listed("script", "korvex_script") + ["python/core.cpp"])
setup(
    version=VERSION,
    ext_modules=[Pybind11Extension("korvex_ob._core", sources, include_dirs=[ROOT, generated], cxx_std=20,
                                   depends=[header])],
    cmdclass={"build_ext": build_ext},
)
