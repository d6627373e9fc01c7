# SPDX-License-Identifier: BSD-2-Clause
"""Builds the extension of the proplist package through the project's CMake: the library and
the module, for the interpreter that runs this, in Release, nothing else of the project."""

import os
import pathlib
import shutil
import subprocess
import sys
import sysconfig

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent
PROJECT = HERE.parent


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        build.mkdir(parents=True, exist_ok=True)
        subprocess.run([
            "cmake", "-S", str(PROJECT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
            "-DTALLYBACK_BUILD_GUI=OFF", "-DTALLYBACK_BUILD_TESTS=OFF",
            "-DTALLYBACK_BUILD_PYTHON=ON", f"-DPython3_EXECUTABLE={sys.executable}",
        ], check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "2")
        subprocess.run(["cmake", "--build", str(build), "--target", "proplist_python",
                        "--parallel", jobs], check=True)
        suffix = sysconfig.get_config_var("EXT_SUFFIX")
        built = build / "python" / "proplist" / ("_proplist" + suffix)
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(ext_modules=[Extension("proplist._proplist", sources=[])],
      cmdclass={"build_ext": CMakeBuild})
