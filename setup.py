"""Builds the Python package rna_fold (its Python files over the compiled rna_fold._rna_fold)
with the project's own CMake build, so that
`python3 -m pip install --no-build-isolation .` installs it into the running interpreter's
environment (a venv made with --system-site-packages too)."""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def project_version():
    """The version CMakeLists.txt gives the program."""
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(rna_fold VERSION ([0-9.]+)", text).group(1)


class CMake_Extension(Extension):
    """The module, built by CMake rather than by setuptools' compiler."""

    def __init__(self, name):
        super().__init__(name, sources=[])


class CMake_Build(build_ext):
    """Configures a release build of the module alone for this interpreter and copies the
    module where setuptools packs it."""

    def build_extension(self, ext):
        build = Path(self.build_temp).resolve() / "cmake"
        build.mkdir(parents=True, exist_ok=True)
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        subprocess.run(
            ["cmake", "-S", str(ROOT), "-B", str(build), *generator,
             "-DCMAKE_BUILD_TYPE=Release", "-DRNA_FOLD_TESTS=OFF",
             "-DRNA_FOLD_PYTHON=ON", f"-DPython_EXECUTABLE={sys.executable}"],
            check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "rna_fold_python",
                        "--parallel", str(os.cpu_count() or 1)], check=True)
        built = next((build / "python" / "rna_fold").glob("_rna_fold*.so"))
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(built, target)


setup(
    name="rna_fold",
    version=project_version(),
    description="RNA secondary structure by maximum base pairing, exactly and fast",
    packages=["rna_fold"],
    package_dir={"rna_fold": "src/python/rna_fold"},
    ext_modules=[CMake_Extension("rna_fold._rna_fold")],
    cmdclass={"build_ext": CMake_Build},
    python_requires=">=3.9",
    zip_safe=False,
)
