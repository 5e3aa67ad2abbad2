"""What the command line adds itself: the calendar of calibrate-muskingum's CSV times (leap days, century
years, the 400-year era, month 13), an empty first inflow value, the peak timing in hours, and the note of
`quorvale run` when a failed run keeps the results file it found.

    python3 cli_values_test.py QUORVALE_PROGRAM
"""

import datetime
import json
import math
import os
import sqlite3
import subprocess
import sys
import tempfile
import unittest

PROGRAM = None


def route(inflow, interval_minutes, k, x):
    """One Muskingum reach, written out: O(i) = c0 I(i) + c1 I(i-1) + c2 O(i-1), starting at I(0)."""
    dt = interval_minutes / 60.0
    d = 2.0 * k * (1.0 - x) + dt
    c0, c1, c2 = (dt - 2 * k * x) / d, (dt + 2 * k * x) / d, (2 * k * (1 - x) - dt) / d
    out = [inflow[0]]
    for i in range(1, len(inflow)):
        out.append(c0 * inflow[i] + c1 * inflow[i - 1] + c2 * out[-1])
    return out


def stamps(start, n, minutes):
    """Clock times from the standard library's calendar, independent of the program's."""
    t0 = datetime.datetime.fromisoformat(start)
    return [(t0 + datetime.timedelta(minutes=minutes * i)).strftime("%Y-%m-%dT%H:%M:%S") for i in range(n)]


class Folder(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def write(self, name, text):
        path = os.path.join(self.dir.name, name)
        with open(path, "w", newline="") as f:
            f.write(text)
        return path

    def series(self, name, times, values):
        return self.write(name, "time,flow\n" + "".join(f"{t},{'' if v is None else repr(v)}\n"
                                                         for t, v in zip(times, values)))

    def calibrate(self, *args):
        return subprocess.run([PROGRAM, "calibrate-muskingum", *args], capture_output=True, text=True)


class CalibrateCalendar(Folder):
    def test_hourly_series_across_the_calendars_edges(self):
        # 60 hours through each edge: the times are evenly spaced only if every day has its own length.
        inflow = [100.0 + 150.0 * (r * math.exp(1.0 - r)) ** 4 for r in (i / 20.0 for i in range(60))]
        observed = route(inflow, 60, 2.0, 0.2)
        for start in ("2000-02-28T00:00:00",   # a leap day of a year divisible by 400, and the era's March
                      "2100-02-27T00:00:00",   # a century year without a leap day
                      "2024-02-28T00:00:00",   # an ordinary leap year
                      "2023-02-27T00:00:00",   # an ordinary year
                      "1999-12-30T00:00:00",   # the turn of a year
                      "2024-04-29T00:00:00"):  # the end of a 30-day month
            with self.subTest(start):
                times = stamps(start, 60, 60)
                a = self.series("in.csv", times, inflow)
                b = self.series("obs.csv", times, observed)
                r = self.calibrate("--inflow", a, "--observed", b, "--json", "--quiet")
                self.assertEqual(r.returncode, 0, r.stderr)
                report = json.loads(r.stdout)
                self.assertEqual(report["interval_minutes"], 60)
                self.assertEqual(report["paired_count"], 60)
                self.assertAlmostEqual(report["k_hours"], 2.0, delta=1e-3)
                self.assertEqual(report["peak_observed_time"], times[observed.index(max(observed))])

    def test_days_that_are_not_in_the_calendar(self):
        for bad in ("2003-13-01T00:00", "2003-00-10T00:00", "2100-02-29T00:00", "2003-04-31T00:00"):
            with self.subTest(bad):
                a = self.write("in.csv", f"time,flow\n{bad},1\n2003-03-04T00:15,2\n2003-03-04T00:30,3\n")
                b = self.write("obs.csv", "time,flow\n2003-03-04T00:15,2\n")
                r = self.calibrate("--inflow", a, "--observed", b, "--quiet")
                self.assertEqual(r.returncode, 1)
                self.assertIn(f"in.csv, line 2, field \"time\": '{bad}' is not an ISO 8601 time", r.stderr)


class CalibrateReport(Folder):
    def test_an_empty_first_inflow_value_is_named(self):
        a = self.write("in.csv", "time,flow\n2003-03-04T00:00,\n2003-03-04T00:15,2\n2003-03-04T00:30,3\n")
        b = self.write("obs.csv", "time,flow\n2003-03-04T00:15,2\n")
        r = self.calibrate("--inflow", a, "--observed", b, "--quiet")
        self.assertEqual(r.returncode, 1)
        self.assertIn("in.csv, line 2, field \"flow\": no value; the inflow needs a value at every time", r.stderr)

    def test_peak_timing_in_hours_is_the_interval_count_times_the_interval(self):
        # 15-minute data; the observed flow is the inflow itself and K is held at 3 h, so the routed peak
        # comes late. The JSON gives both peak times: the timing error in hours is their difference.
        n = 200
        inflow = [100.0 + 150.0 * (r * math.exp(1.0 - r)) ** 4 for r in (i / 40.0 for i in range(n))]
        times = stamps("2003-03-04T00:00:00", n, 15)
        a = self.series("in.csv", times, inflow)
        b = self.series("obs.csv", times, inflow)
        r = self.calibrate("--inflow", a, "--observed", b, "--k-min", "3", "--k-max", "3.0000001", "--json",
                           "--quiet")
        self.assertEqual(r.returncode, 0, r.stderr)
        report = json.loads(r.stdout)
        simulated = datetime.datetime.fromisoformat(report["peak_simulated_time"])
        observed = datetime.datetime.fromisoformat(report["peak_observed_time"])
        self.assertEqual(report["peak_observed_time"], times[inflow.index(max(inflow))])
        hours = (simulated - observed).total_seconds() / 3600.0
        self.assertGreater(hours, 0.0, "the routed peak is late")
        self.assertAlmostEqual(report["peak_timing_error_hours"], hours, places=9)
        self.assertAlmostEqual(report["peak_timing_error_intervals"], hours * 4.0, places=9)


class RunNote(Folder):
    MODEL = """format_version = 1
[control]
name = "note"
units = "SI"
start = 2024-06-01T00:00:00
end = 2024-06-01T06:00:00
interval_minutes = 60
[source.In]
downstream = "R"
csv = "in.csv"
column = "q"
[reservoir.R]
storage = [0.0, 100.0, 400.0]
outflow = [0.0, 10.0, {top}]
"""

    def run_model(self, top, output):
        self.write("in.csv", "time,q\n" + "".join(f"2024-06-01T{h:02d}:00:00,55\n" for h in range(7)))
        model = self.write("model.toml", self.MODEL.format(top=top))
        return subprocess.run([PROGRAM, "run", model, "-o", output], capture_output=True, text=True)

    def test_a_failed_run_says_where_its_results_went(self):
        output = os.path.join(self.dir.name, "results.gpkg")
        first = self.run_model("80.0", output)  # the table reaches the first inflow of 55 m3/s
        self.assertEqual(first.returncode, 0, first.stderr)
        self.assertNotIn("was kept", first.stderr)
        with sqlite3.connect(output) as db:
            before = db.execute("SELECT count(*) FROM summary").fetchone()[0]
        failed = self.run_model("40.0", output)  # 55 m3/s lies above the table: the reservoir fails
        self.assertNotEqual(failed.returncode, 0)
        partial = os.path.join(self.dir.name, "results.partial.gpkg")
        self.assertIn(f"note: {output} was kept as it was; the results of this run are in {partial}.",
                      failed.stderr)
        self.assertTrue(os.path.exists(partial))
        with sqlite3.connect(output) as db:
            self.assertEqual(db.execute("SELECT count(*) FROM summary").fetchone()[0], before)


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main()
