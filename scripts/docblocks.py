#!/usr/bin/env python3
"""Run the command and Python blocks of the project's Markdown files, as a reader would type them.

Every fenced block whose info string is sh, bash, console or python is executed, in the order of the file,
from the top of a scratch copy of the repository (the tracked files, with build/ linked to the real build
tree), with the built programs on PATH and the Python package importable. The blocks of one file share the
scratch copy, so a later block can read what an earlier one wrote. A Python block runs after the file's
earlier Python blocks, in one interpreter, as if they were cells of one notebook.

A block that cannot run here carries the comment <!-- not run: REASON --> on the line just before its
opening fence; it is listed with its reason and skipped. Output samples use an untagged fence or text.

    scripts/docblocks.py [--build DIR] [--list] [FILE.md ...]     (default: every tracked *.md)

Exit status 0 when every block ran with status 0, 1 otherwise (each failure is printed with its file, line,
the block and the last lines of its output).
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

RUN_TAGS = {"sh": "shell", "bash": "shell", "console": "console", "python": "python"}
NOT_RUN = re.compile(r"^\s*<!--\s*not run:\s*(.+?)\s*-->\s*$")
FENCE = re.compile(r"^(\s*)(`{3,}|~{3,})\s*([A-Za-z0-9_+-]*)")


class Block:
    def __init__(self, path, line, kind, text, skip_reason):
        self.path, self.line, self.kind, self.text, self.skip_reason = path, line, kind, text, skip_reason

    def where(self):
        return f"{self.path}:{self.line}"


def blocks_of(path, text):
    """The fenced blocks of a Markdown text that are to be run (or said not to be)."""
    lines = text.splitlines()
    found, i = [], 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        indent, fence, tag = m.group(1), m.group(2), m.group(3).lower()
        start = i
        body = []
        i += 1
        while i < len(lines) and not lines[i].strip().startswith(fence):
            line = lines[i]
            body.append(line[len(indent):] if line.startswith(indent) else line.lstrip())
            i += 1
        i += 1  # the closing fence
        if tag not in RUN_TAGS:
            continue
        before = lines[start - 1] if start > 0 else ""
        skip = NOT_RUN.match(before)
        found.append(Block(path, start + 1, RUN_TAGS[tag], "\n".join(body) + "\n", skip.group(1) if skip else None))
    return found


def console_commands(text):
    """The commands of a console session: the lines after a "$ " prompt, with their continuation lines."""
    commands, continuing = [], False
    for line in text.splitlines():
        if line.startswith("$ "):
            commands.append(line[2:])
            continuing = line.endswith("\\")
        elif continuing:
            commands.append(line)
            continuing = line.endswith("\\")
    return "\n".join(commands) + "\n"


def scratch_copy(root, build, into):
    """The tracked files of the working tree under `into`, and build/ as a link to the real build tree."""
    files = subprocess.run(["git", "-C", root, "ls-files", "-z"], check=True, capture_output=True).stdout
    for name in filter(None, files.decode().split("\0")):
        source = os.path.join(root, name)
        if not os.path.lexists(source):
            continue  # deleted in the working tree
        target = os.path.join(into, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if os.path.islink(source):
            os.symlink(os.readlink(source), target)
        else:
            shutil.copy2(source, target)
    # build/release (the tree the docs name) is the real one.
    os.makedirs(os.path.join(into, "build"), exist_ok=True)
    os.symlink(os.path.abspath(build), os.path.join(into, "build", os.path.basename(os.path.abspath(build))))


def environment(root, build, work):
    env = dict(os.environ)
    env["PATH"] = os.pathsep.join([os.path.join(os.path.abspath(build), "bin"), env.get("PATH", "")])
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [os.path.join(work, "python"), env.get("PYTHONPATH")]))
    lib = os.path.join(os.path.abspath(build), "lib", "libquorvale.so.0")
    if os.path.exists(lib):
        env.setdefault("QUORVALE_LIBRARY", lib)
    env.setdefault("QT_QPA_PLATFORM", "offscreen")
    env.setdefault("MPLBACKEND", "Agg")
    return env


def run(block, earlier_python, work, env, timeout):
    if block.kind == "python":
        source = "".join(earlier_python + [block.text])
        argv = [sys.executable if sys.executable else "python3", "-c", source]
    else:
        script = block.text if block.kind == "shell" else console_commands(block.text)
        argv = ["bash", "-euo", "pipefail", "-c", script]
    try:
        done = subprocess.run(argv, cwd=work, env=env, capture_output=True, text=True, timeout=timeout)
        return done.returncode, done.stdout + done.stderr
    except subprocess.TimeoutExpired as e:
        out = (e.stdout or b"") + (e.stderr or b"")
        return 124, (out.decode(errors="replace") if isinstance(out, bytes) else out) + f"\n(timed out after {timeout} s)"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("files", nargs="*", help="Markdown files (default: every tracked *.md)")
    parser.add_argument("--build", default="build/release", help="the build tree whose bin/ and lib/ are used")
    parser.add_argument("--list", action="store_true", help="list the blocks and what would be done, run nothing")
    parser.add_argument("--timeout", type=int, default=300, help="seconds a block may take (default 300)")
    args = parser.parse_args()

    root = subprocess.run(["git", "rev-parse", "--show-toplevel"], check=True, capture_output=True,
                          text=True).stdout.strip()
    build = os.path.join(root, args.build) if not os.path.isabs(args.build) else args.build
    files = args.files or [f for f in subprocess.run(["git", "-C", root, "ls-files", "*.md"], check=True,
                                                       capture_output=True, text=True).stdout.split()]
    failures, ran, skipped = [], 0, 0
    for name in files:
        path = os.path.relpath(os.path.join(root, name) if not os.path.isabs(name) else name, root)
        with open(os.path.join(root, path), encoding="utf-8") as f:
            blocks = blocks_of(path, f.read())
        if not blocks:
            continue
        if args.list:
            for b in blocks:
                print(f"{b.where()} {b.kind}: " + (f"not run ({b.skip_reason})" if b.skip_reason else "run"))
            continue
        with tempfile.TemporaryDirectory(prefix="quorvale-docs-") as work:
            scratch_copy(root, build, work)
            env = environment(root, build, work)
            earlier_python = []
            for b in blocks:
                if b.skip_reason:
                    skipped += 1
                    print(f"  not run  {b.where()}: {b.skip_reason}")
                    continue
                status, output = run(b, earlier_python, work, env, args.timeout)
                ran += 1
                if status == 0:
                    print(f"  ok       {b.where()} ({b.kind})")
                else:
                    print(f"  FAILED   {b.where()} ({b.kind}), exit {status}")
                    failures.append((b, status, output))
                if b.kind == "python":
                    earlier_python.append(b.text)
    if args.list:
        return 0
    for b, status, output in failures:
        print(f"\n--- {b.where()} exited {status}; the block:\n{b.text}--- its output (last 30 lines):")
        print("\n".join(output.splitlines()[-30:]))
    print(f"{ran} blocks run, {skipped} not run (each with its reason), {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
