#!/usr/bin/env python3
"""Runs the test suite against planted faults, one at a time, and says which ones it caught.

A fault file is a JSON list of {"id", "file", "old", "new"}: `old` must occur exactly once in
`file` (relative to the tree). For each fault, in the order given (interleaved across the files
named on the command line):

  1. plant it and build the default preset (a fault that does not build is reported, not run);
  2. run the tests of every test program the build relinked, stopping at the first failure;
  3. if none failed, run the whole suite;
  4. a failure counts only if the failed tests fail again when rerun with the fault still in;
  5. take the fault out and check that the tree is clean again.

Use a separate worktree with a built `build/` (default preset), never the tree you edit:

  git worktree add --detach ../wt-faults HEAD
  (cd ../wt-faults && cmake --preset default && cmake --build --preset default)
  scripts/plant_faults.py --tree ../wt-faults --results faults.tsv core.json link.json ...

Results go to the TSV file one line per fault (id, verdict, seconds, first failing test), so a
run that is stopped can be resumed: faults already in the file are skipped.
"""
import argparse
import json
import re
import os
import subprocess
import sys
import time


def run(cmd, cwd, timeout=None):
    return subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, errors="replace", timeout=timeout)


def test_programs(tree):
    """Maps each test program to the names of its tests."""
    out = run(["ctest", "--test-dir", "build", "--show-only=json-v1"], tree).stdout
    info = json.loads(out)
    programs = {}
    for test in info["tests"]:
        command = test.get("command") or []
        exe = command[0] if command else ""
        programs.setdefault(exe, []).append(test["name"])
    return programs, len(info["tests"])


def mtimes(paths):
    result = {}
    for p in paths:
        try:
            result[p] = os.stat(p).st_mtime_ns
        except OSError:
            result[p] = None
    return result


def failed_tests(output):
    names = []
    for line in output.splitlines():
        line = line.strip()
        # "  12 - Suite.Name (Failed)" in the summary CTest prints at the end
        if line and line[0].isdigit() and " - " in line and line.endswith(")"):
            names.append(line.split(" - ", 1)[1].rsplit(" (", 1)[0])
    return names


def ctest(tree, regex=None, timeout=1800):
    cmd = ["ctest", "--test-dir", "build", "-j2", "--timeout", "120"]
    if regex is not None:
        cmd += ["-R", regex]
    res = run(cmd, tree, timeout)
    return res.returncode == 0, failed_tests(res.stdout), res.stdout


def exact(names):
    return "^(" + "|".join(re.escape(n) for n in names) + ")$"


def confirm(tree, names):
    """True if the failed tests fail again (the fault is still planted)."""
    if not names:
        return False
    ok, again, _ = ctest(tree, regex=exact(names))
    return not ok and bool(again)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--tree", required=True)
    ap.add_argument("--results", required=True)
    ap.add_argument("faults", nargs="+")
    args = ap.parse_args()
    tree = os.path.abspath(args.tree)

    lists = []
    for f in args.faults:
        with open(f, encoding="utf-8") as fh:
            lists.append(json.load(fh))
    order = []
    for i in range(max(len(lst) for lst in lists)):
        for lst in lists:
            if i < len(lst):
                order.append(lst[i])

    done = set()
    if os.path.exists(args.results):
        with open(args.results, encoding="utf-8") as fh:
            done = {line.split("\t", 1)[0] for line in fh if line.strip()}

    if run(["git", "status", "--porcelain"], tree).stdout.strip():
        sys.exit("plant_faults: the tree is not clean: " + tree)
    programs, total = test_programs(tree)
    print(f"{len(order)} faults, {total} tests", file=sys.stderr)

    for fault in order:
        fid = fault["id"]
        if fid in done:
            continue
        start = time.time()
        path = os.path.join(tree, fault["file"])
        with open(path, encoding="utf-8", newline="") as fh:
            text = fh.read()
        if text.count(fault["old"]) != 1:
            verdict, first = "does-not-apply", ""
        else:
            before = mtimes(programs)
            with open(path, "w", encoding="utf-8", newline="") as fh:
                fh.write(text.replace(fault["old"], fault["new"], 1))
            try:
                build = run(["cmake", "--build", "build"], tree, timeout=1800)
                if build.returncode != 0:
                    verdict, first = "does-not-build", ""
                else:
                    after = mtimes(programs)
                    relinked = sorted({n for exe, nums in programs.items()
                                       if after[exe] != before[exe] for n in nums})
                    verdict, first = "survived", ""
                    ok, names = True, []
                    if relinked:
                        ok, names, _ = ctest(tree, regex=exact(relinked))
                    if ok or not confirm(tree, names):
                        ok, names, _ = ctest(tree)
                    if not ok:
                        if confirm(tree, names):
                            verdict, first = "caught", names[0]
                        else:
                            verdict, first = "flaky", ",".join(names)
            except subprocess.TimeoutExpired:
                verdict, first = "timeout", ""
            finally:
                run(["git", "checkout", "--", fault["file"]], tree)
        if run(["git", "status", "--porcelain"], tree).stdout.strip():
            sys.exit(f"plant_faults: the tree is not clean after {fid}")
        seconds = int(time.time() - start)
        line = f"{fid}\t{verdict}\t{seconds}\t{first}"
        print(line, flush=True)
        with open(args.results, "a", encoding="utf-8") as fh:
            fh.write(line + "\n")
    # Leave the tree built as it is, so the next run starts from it.
    run(["cmake", "--build", "build"], tree, timeout=1800)


if __name__ == "__main__":
    main()
