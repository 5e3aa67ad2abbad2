"""The top level of the quorvale program: one help line per command, the versions, and what an unknown
command is told. Usage: main_test.py QUORVALE SOURCE_DIR"""

import re
import subprocess
import sys
import unittest

PROGRAM, SOURCE = sys.argv[1], sys.argv[2]


def run(*args):
    return subprocess.run([PROGRAM, *args], capture_output=True, text=True, timeout=60)


def commands():
    """The commands as the help lists them (the lines under "Subcommands:")."""
    text = run("--help").stdout
    block = text.split("Subcommands:\n", 1)[1]
    return [line.split()[0] for line in block.splitlines() if line.strip()], block


class TopLevel(unittest.TestCase):
    def test_one_line_per_command_and_each_help_works(self):
        names, block = commands()
        self.assertIn("run", names)
        self.assertIn("route-network", names)
        # Every non-blank line names a command: no description runs onto a second line.
        self.assertEqual(len(names), len([line for line in block.splitlines() if line.strip()]))
        for line in block.splitlines():
            self.assertLessEqual(len(line), 140, line)
        for name in names:
            r = run(name, "--help")
            self.assertEqual(r.returncode, 0, name)
            self.assertIn(f"Usage: quorvale {name}", r.stdout)

    def test_version_names_program_library_and_formats(self):
        header = open(f"{SOURCE}/include/quorvale/quorvale.h").read()
        library = ".".join(re.search(rf"#define QUORVALE_VERSION_{part} (\d+)", header).group(1)
                           for part in ("MAJOR", "MINOR", "PATCH"))
        r = run("--version")
        self.assertEqual(r.returncode, 0)
        lines = r.stdout.splitlines()
        self.assertRegex(lines[0], r"^quorvale \d+\.\d+\.\d+$")
        self.assertIn(f"libquorvale {library}", lines)
        self.assertIn("model file format_version 1", lines)
        self.assertIn("results GeoPackage results_format_version 1", lines)

    def test_unknown_command_lists_commands_and_suggests(self):
        names, _ = commands()
        cases = [("rn", ["route-network", "run"]), ("rnu", ["run"]), ("chek", ["check"]),
                 ("route", ["route-network"]), ("xyzzy", [])]
        for word, suggested in cases:
            r = run(word, "in.toml")
            self.assertEqual(r.returncode, 1, word)
            self.assertIn(f"'{word}' is not a command.", r.stderr)
            self.assertIn("The commands are: " + " ".join(names) + ".", r.stderr)
            said = re.search(r"Did you mean (.*)\?", r.stderr)
            self.assertEqual(re.findall(r"'([^']+)'", said.group(1)) if said else [], suggested, word)

    def test_no_command_shows_the_list(self):
        r = run()
        self.assertEqual(r.returncode, 1)
        self.assertIn("Subcommands:", r.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
