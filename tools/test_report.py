#!/usr/bin/env python3
"""Tells from ctest's JUnit results which tests failed and which were skipped.

Usage: test_report.py RESULTS.xml LOG_DIR

Writes each failing test's output to LOG_DIR/<test>.log and prints one line
for it with that path; under CI=true the output itself follows, so that a
run whose logs are gone still shows why. Skipped tests are counted, and
named in LOG_DIR/skipped.txt. Exits 1 when a test failed.
"""
import os
import re
import sys
import xml.etree.ElementTree as ElementTree

# Lines of a failing test's output shown under CI (its log has them all).
SHOWN_LINES = 200


def log_name(test):
    return re.sub(r"[^A-Za-z0-9_.-]", "_", test) + ".log"


def main(results, log_dir):
    if not os.path.exists(results):
        print(f"no test results in {results}", file=sys.stderr)
        return 1
    cases = ElementTree.parse(results).getroot().iter("testcase")
    failed, skipped = [], []
    for case in cases:
        status = case.get("status")
        if case.find("failure") is not None or status == "fail":
            failed.append(case)
        elif case.find("skipped") is not None or status in ("notrun",
                                                             "disabled"):
            skipped.append(case)
    os.makedirs(log_dir, exist_ok=True)
    in_ci = os.environ.get("CI", "") not in ("", "0", "false")
    for case in failed:
        name = case.get("name")
        output = case.findtext("system-out") or ""
        path = os.path.join(log_dir, log_name(name))
        with open(path, "w", encoding="utf-8") as log:
            log.write(output)
        print(f"FAILED {name}: {path}")
        if in_ci:
            lines = output.splitlines()
            for line in lines[-SHOWN_LINES:]:
                print(f"    {line}")
    skipped_list = os.path.join(log_dir, "skipped.txt")
    with open(skipped_list, "w", encoding="utf-8") as names:
        for case in skipped:
            names.write(case.get("name") + "\n")
    if skipped:
        print(f"{len(skipped)} tests skipped (named in {skipped_list})")
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
