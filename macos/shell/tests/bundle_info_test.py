"""The app bundle's information file, written by the rule the macOS build uses,
parsed as a property list: the values the app reads about itself at run time.

usage: bundle_info_test.py <cmake> <write_info_plist.cmake> <project version> <work folder>
"""
import os
import plistlib
import subprocess
import sys


def write_plist(cmake, script, executable, version, output):
    subprocess.run([cmake, f"-DEXECUTABLE={executable}", f"-DVERSION={version}", f"-DOUTPUT={output}", "-P", script],
                   check=True)
    with open(output, "rb") as f:
        return plistlib.load(f)


def main():
    cmake, script, project_version, work = sys.argv[1:5]
    os.makedirs(work, exist_ok=True)
    failures = []

    def expect(name, got, want):
        if got != want:
            failures.append(f"{name}: got {got!r}, want {want!r}")

    # The project's one version, and a version with characters a template could mangle.
    for version in (project_version, "2.4.1-beta+7"):
        info = write_plist(cmake, script, "VelmarinConnect_Macos", version, os.path.join(work, "Info.plist"))
        expect("CFBundleShortVersionString", info.get("CFBundleShortVersionString"), version)
        expect("CFBundleVersion", info.get("CFBundleVersion"), version)
        expect("CFBundleExecutable", info.get("CFBundleExecutable"), "VelmarinConnect_Macos")
        expect("CFBundleIdentifier", info.get("CFBundleIdentifier"), "com.velmarin.connect")
        expect("CFBundlePackageType", info.get("CFBundlePackageType"), "APPL")
        expect("CFBundleIconFile", info.get("CFBundleIconFile"), "AppIcon")
        # Status-bar only: no Dock icon until a window asks for one.
        expect("LSUIElement", info.get("LSUIElement"), True)
        # Nothing left for the template to fill.
        leftovers = [k for k, v in info.items() if isinstance(v, str) and "@" in v]
        expect("unfilled values", leftovers, [])

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
