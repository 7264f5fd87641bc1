#!/usr/bin/env python3
"""Checks the locking annotations of a build with clang's thread-safety analysis.

Usage: check-thread-safety.py CLANG COMPILE_COMMANDS [EXTRA_FLAG...]

Every source of the compile database (compile_commands.json) that includes
base/thread_annotations.h, directly or through the project's own headers, is compiled with
`CLANG -fsyntax-only -Wthread-safety -Werror=thread-safety`, the include folders, definitions and
forced includes of its own command, and EXTRA_FLAG... The build itself uses g++, for which the
annotations are empty; this is where they are enforced.

Prints clang's errors and the sources that break the locking rules. Exit status: 0 when every
source passes, 1 when one fails, 2 when the check cannot run or finds nothing to check (a renamed
header must not make it pass silently).
"""

import concurrent.futures
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
ANNOTATIONS = ROOT / "src" / "base" / "include" / "base" / "thread_annotations.h"
INCLUDE = re.compile(rb'^[ \t]*#[ \t]*include[ \t]*([<"])([^">]+)[">]', re.MULTILINE)
# Options that take their value as the next argument, and that shape what a source means.
SEARCH_OPTIONS = ("-I", "-isystem", "-iquote")
KEPT_WITH_VALUE = SEARCH_OPTIONS + ("-D", "-U", "-include")


def arguments_of(entry):
    if "arguments" in entry:
        return list(entry["arguments"])
    return shlex.split(entry["command"])


def kept_flags(arguments, directory):
    """The flags of a g++ command that clang needs to read the source as g++ did."""
    kept = []
    rest = iter(arguments[1:])
    for argument in rest:
        option = next((o for o in KEPT_WITH_VALUE if argument.startswith(o)), None)
        if option is None:
            if argument.startswith("-std=") or argument == "-pthread":
                kept.append(argument)
            continue
        value = argument[len(option):] or next(rest, "")
        if option in SEARCH_OPTIONS or option == "-include":
            value = str(Path(directory, value))
        kept += [option, value]
    return kept


def search_path(flags):
    quoted, angled = [], []
    for option, value in zip(flags, flags[1:]):
        if option == "-iquote":
            quoted.append(Path(value))
        elif option in ("-I", "-isystem"):
            angled.append(Path(value))
    return tuple(quoted + angled), tuple(angled)


class IncludeGraph:
    """Which files reach the annotations header through the project's own headers."""

    def __init__(self):
        self.known = {}

    def reaches(self, path, search):
        key = (path, search)
        if key in self.known:
            return self.known[key]
        self.known[key] = False  # a header reached again while being read adds nothing
        reached = path == ANNOTATIONS or any(
            self.reaches(header, search) for header in self.included(path, search))
        self.known[key] = reached
        return reached

    @staticmethod
    def included(path, search):
        quoted, angled = search
        try:
            text = path.read_bytes()
        except OSError:
            return
        for kind, name in INCLUDE.findall(text):
            name = name.decode(errors="replace")
            folders = ((path.parent,) + quoted) if kind == b'"' else angled
            for folder in folders:
                candidate = (folder / name).resolve()
                # System headers cannot include the project's: they are not read.
                if candidate.is_relative_to(ROOT) and candidate.is_file():
                    yield candidate
                    break


def sources_to_check(database):
    graph = IncludeGraph()
    sources = {}
    for entry in database:
        directory = entry["directory"]
        source = Path(directory, entry["file"]).resolve()
        flags = kept_flags(arguments_of(entry), directory)
        if graph.reaches(source, search_path(flags)):
            sources.setdefault((source, tuple(flags)), directory)
    return sources


def check(clang, source, flags, directory, extra):
    command = [clang, "-fsyntax-only", "-Wthread-safety", "-Werror=thread-safety",
               *flags, *extra, str(source)]
    done = subprocess.run(command, cwd=directory, capture_output=True, text=True)
    return source, done.returncode, done.stdout + done.stderr


def main(arguments):
    if len(arguments) < 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    clang, database_path, extra = arguments[0], Path(arguments[1]), arguments[2:]
    if shutil.which(clang) is None:
        print(f"{clang} is missing: scripts/setup.sh installs it", file=sys.stderr)
        return 2
    try:
        database = json.loads(database_path.read_text())
    except (OSError, ValueError) as error:
        print(f"cannot read the compile database {database_path}: {error}", file=sys.stderr)
        return 2
    sources = sources_to_check(database)
    if not sources:
        print(f"no source of {database_path} includes {ANNOTATIONS.relative_to(ROOT)}: "
              "nothing was checked", file=sys.stderr)
        return 2

    jobs = int(os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or len(os.sched_getaffinity(0)))
    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(jobs, 1)) as pool:
        runs = [pool.submit(check, clang, source, flags, directory, extra)
                for (source, flags), directory in sorted(sources.items())]
        for run in runs:
            source, status, output = run.result()
            if output:
                print(output, end="")
            if status != 0:
                failed.append(source)
    for source in failed:
        print(f"thread-safety: {source.relative_to(ROOT)} breaks the locking rules")
    print(f"thread-safety: {len(sources) - len(failed)} of {len(sources)} sources pass")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
