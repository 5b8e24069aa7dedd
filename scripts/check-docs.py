#!/usr/bin/env python3
"""Runs the examples of the users' pages as written and compares their output.

An example is a line of an indented code block that starts with "$ " (a
trailing backslash continues it on the next line); the lines after it, up to
the next "$ " line or the end of the block, are what it prints. The command
runs in bash in a fresh temporary directory that links each top-level entry of
the project (so "build/plain/..." and "examples/device" mean what they mean at
the project's root, while files an example writes stay in that directory), with
the plain build's tools (sensorctl, sensor-lint, sensor-workbench) first on PATH. The shown lines must appear in the output in their order (other
lines may come between them); "..." inside a line stands for any text, and a
line that is only "..." for any lines. An example must end with status 0, or 1
when its output shows a refused command ("-> error:"). Blocks without a "$ "
line are not run.
Usage: scripts/check-docs.py BUILD_DIR [PAGE ...]   (default: README.md docs/*.md)
"""
import glob
import os
import re
import subprocess
import sys
import tempfile

TOOLS = ["tools/sensorctl", "tools/lint", "tools/workbench"]


def examples(path):
    """(line number, command, expected lines) of each example of a page."""
    found, block = [], []
    lines = open(path, encoding="utf-8").read().split("\n") + [""]
    for number, line in enumerate(lines, 1):
        if line.startswith("    ") or (line == "" and block and number < len(lines)):
            block.append((number, line[4:]))
            continue
        found.extend(block_examples(block))
        block = []
    return found


def block_examples(block):
    while block and block[-1][1] == "":
        block.pop()
    out, i = [], 0
    while i < len(block):
        number, text = block[i]
        if not text.startswith("$ "):
            i += 1
            continue
        command = text[2:]
        while command.endswith("\\") and i + 1 < len(block):
            i += 1
            command = command + "\n" + block[i][1]
        expected = []
        i += 1
        while i < len(block) and not block[i][1].startswith("$ "):
            expected.append(block[i][1])
            i += 1
        out.append((number, command, expected))
    return out


def line_pattern(expected):
    parts = [re.escape(p) for p in expected.split("...")]
    return re.compile("^" + ".*".join(parts) + "$")


def matches(expected, actual):
    """First expected line not found in order, or None."""
    at = 0
    for want in expected:
        if want.strip() in ("", "..."):
            continue
        pattern = line_pattern(want.rstrip())
        while at < len(actual) and not pattern.match(actual[at].rstrip()):
            at += 1
        if at == len(actual):
            return want
        at += 1
    return None


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    build = os.path.abspath(sys.argv[1])
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    pages = sys.argv[2:] or [os.path.join(root, "README.md")] + sorted(glob.glob(os.path.join(root, "docs", "*.md")))
    env = dict(os.environ)
    env["PATH"] = os.pathsep.join([os.path.join(build, t) for t in TOOLS] + [env.get("PATH", "")])
    env.pop("SENSOR_ROOT", None)
    failures = runs = 0
    for page in pages:
        name = os.path.relpath(page, root)
        for number, command, expected in examples(page):
            runs += 1
            with tempfile.TemporaryDirectory(prefix="docs-example.") as cwd:
                for entry in os.listdir(root):
                    if not entry.startswith("."):
                        os.symlink(os.path.join(root, entry), os.path.join(cwd, entry))
                try:
                    done = subprocess.run(["bash", "-c", command], cwd=cwd, env=env, capture_output=True,
                                          text=True, timeout=120)
                except subprocess.TimeoutExpired:
                    print(f"{name}:{number}: did not end within 120 s: {command}")
                    failures += 1
                    continue
            actual = (done.stdout + done.stderr).split("\n")
            refused = any("-> error:" in e for e in expected)
            missing = matches(expected, actual)
            if done.returncode not in ((0, 1) if refused else (0,)) or missing is not None:
                failures += 1
                print(f"{name}:{number}: {command}")
                print(f"  exit status {done.returncode}" + (f"; not printed: {missing}" if missing else ""))
                for line in actual[:40]:
                    print("  | " + line)
    print(f"docs: {runs} examples run, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
