"""calibrate-muskingum from the command line: recovery from CSV files, matching by time, the JSON report,
the routed file, and the errors that name file, line and field.

    python3 cli_test.py QUORVALE_PROGRAM [SAMPLE.gpkg]

With SAMPLE.gpkg, also fits the sample GeoPackage's reach and checks that the parameters it was made with
are recovered within the gauging noise; exits 77 (skipped) when the sample file is absent.
"""

import json
import math
import os
import sqlite3
import subprocess
import sys
import tempfile
import unittest

PROGRAM = None
SAMPLE = None


def wave(n, tp_ordinates, base=100.0, peak=250.0, shape=4.0):
    q = []
    for i in range(n):
        r = i / tp_ordinates
        q.append(base + (peak - base) * (r * math.exp(1.0 - r)) ** shape)
    return q


def route(inflow, interval_minutes, k, x, reaches):
    """The Muskingum recurrence written out: each sub-reach with K / N, starting at the first inflow."""
    dt = interval_minutes / 60.0
    ks = k / reaches
    d = 2.0 * ks * (1.0 - x) + dt
    c0, c1, c2 = (dt - 2 * ks * x) / d, (dt + 2 * ks * x) / d, (2 * ks * (1 - x) - dt) / d
    q = list(inflow)
    for _ in range(reaches):
        out = [inflow[0]]
        for i in range(1, len(q)):
            out.append(c0 * q[i] + c1 * q[i - 1] + c2 * out[-1])
        q = out
    return q


def times(n, interval_minutes, start_hour=0, suffix=""):
    out = []
    for i in range(n):
        minutes = start_hour * 60 + i * interval_minutes
        day, rest = divmod(minutes, 1440)
        out.append(f"2003-03-{4 + day:02d}T{rest // 60:02d}:{rest % 60:02d}:00{suffix}")
    return out


class CalibrateCli(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def write(self, name, text):
        path = os.path.join(self.dir.name, name)
        with open(path, "w", newline="") as f:
            f.write(text)
        return path

    def write_series(self, name, stamps, values, header="time,flow"):
        rows = [header] + [f"{t},{'' if v is None else repr(v)}" for t, v in zip(stamps, values)]
        return self.write(name, "\n".join(rows) + "\n")

    def run_cli(self, *args):
        return subprocess.run([PROGRAM, "calibrate-muskingum", *args], capture_output=True, text=True)

    def synthetic(self, k=3.0, x=0.1, reaches=3, n=300, interval=15, suffix="Z"):
        inflow = wave(n, 120 * 15 / interval)
        observed = route(inflow, interval, k, x, reaches)
        stamps = times(n, interval, suffix=suffix)
        return stamps, inflow, observed

    def test_recovers_parameters_and_reports_json(self):
        stamps, inflow, observed = self.synthetic()
        a = self.write_series("in.csv", stamps, inflow)
        b = self.write_series("obs.csv", stamps, observed)
        r = self.run_cli("--inflow", a, "--observed", b, "--reaches", "3", "--json")
        self.assertEqual(r.returncode, 0, r.stderr)
        report = json.loads(r.stdout)
        self.assertAlmostEqual(report["k_hours"], 3.0, delta=3e-3)
        self.assertAlmostEqual(report["x"], 0.1, delta=1e-3)
        self.assertEqual(report["reaches"], 3)
        self.assertEqual(report["interval_minutes"], 15)
        self.assertLessEqual(report["routings"], 300)
        self.assertGreater(report["nse"], 0.99999)
        self.assertEqual(report["paired_count"], 300)
        for name in ("kge", "kge_r", "kge_alpha", "kge_beta", "rmse", "percent_bias", "peak_flow_error_percent",
                     "peak_timing_error_intervals", "peak_timing_error_hours"):
            self.assertIn(name, report)
        # Text output carries the same fit.
        r = self.run_cli("--inflow", a, "--observed", b, "--reaches", "3")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("K                3.00", r.stdout)
        self.assertIn("NSE              1.0000", r.stdout)

    def test_says_which_bound_the_fit_stopped_on(self):
        # Data made with K = 2 h, x = 0.15 through 2 sub-reaches at 15 minutes. Stability needs
        # 2 (K/2) x <= dt, so the stable fit can reach no further than x = 0.25 / 2 = 0.125 at K = 2 h.
        stamps, inflow, observed = self.synthetic(k=2.0, x=0.15, reaches=2)
        a = self.write_series("in.csv", stamps, inflow)
        b = self.write_series("obs.csv", stamps, observed)
        r = self.run_cli("--inflow", a, "--observed", b, "--reaches", "2", "--json")
        self.assertEqual(r.returncode, 0, r.stderr)
        report = json.loads(r.stdout)
        self.assertAlmostEqual(report["x"], 0.125, delta=2e-3)
        self.assertAlmostEqual(report["x"], 0.25 * 2 / (2 * report["k_hours"]), delta=1e-6)
        self.assertEqual(report["at_bound"], ["stability_x"])
        self.assertIn("--allow-unstable", report["at_bound_text"])
        text = self.run_cli("--inflow", a, "--observed", b, "--reaches", "2")
        self.assertIn("  at bound         stability_x\n", text.stdout)
        self.assertIn("stability limit", text.stdout)
        # Allowed past the limit, the truth comes back and nothing is at a bound.
        r = self.run_cli("--inflow", a, "--observed", b, "--reaches", "2", "--json", "--allow-unstable")
        report = json.loads(r.stdout)
        self.assertAlmostEqual(report["x"], 0.15, delta=1e-3)
        self.assertEqual(report["at_bound"], [])
        self.assertIsNone(report["at_bound_text"])
        # The user's bound of K and the routing budget, named with the option to change.
        r = self.run_cli("--inflow", a, "--observed", b, "--reaches", "2", "--json", "--allow-unstable",
                         "--k-max", "1.5")
        report = json.loads(r.stdout)
        self.assertIn("k_max", report["at_bound"])
        self.assertAlmostEqual(report["k_hours"], 1.5, delta=1e-12)
        self.assertIn("--k-max", report["at_bound_text"])
        r = self.run_cli("--inflow", a, "--observed", b, "--reaches", "2", "--json", "--max-routings", "20")
        report = json.loads(r.stdout)
        self.assertIn("routing_budget", report["at_bound"])
        self.assertIn("--max-routings", report["at_bound_text"])

    def test_uncertainty_fields_band_and_convergence_warning(self):
        # Data routed with K = 3 h, x = 0.1 through 3 sub-reaches, with 1 % multiplicative noise.
        stamps, inflow, observed = self.synthetic()
        observed = [q * (1 + 0.01 * math.sin(7 * i)) for i, q in enumerate(observed)]
        a = self.write_series("in.csv", stamps, inflow)
        b = self.write_series("obs.csv", stamps, observed)
        routed_csv = os.path.join(self.dir.name, "routed.csv")
        args = ["--inflow", a, "--observed", b, "--reaches", "3", "--json", "--uncertainty", "--iterations", "2000",
                "--chains", "3", "--thin", "2", "--burn-in", "1000"]
        r = self.run_cli(*args, "--threads", "1", "--routed", routed_csv)
        self.assertEqual(r.returncode, 0, r.stderr)
        u = json.loads(r.stdout)["uncertainty"]
        self.assertEqual((u["chains"], u["iterations"], u["burn_in"], u["thin"], u["draws"]), (3, 2000, 1000, 2, 1500))
        self.assertEqual(set(u["parameters"]), {"k_hours", "x", "sigma0", "sigma1", "phi"})
        for v in u["parameters"].values():
            self.assertLessEqual(v["p05"], v["median"])
            self.assertLessEqual(v["median"], v["p95"])
            self.assertGreater(v["rhat"], 0.9)
        self.assertTrue(0 < u["acceptance_rate"] < 1)
        self.assertTrue(-1 <= u["correlation_k_x"] <= 1)
        band = u["band"]
        self.assertEqual(len(band["p05"]), 300)
        self.assertTrue(all(lo <= mid <= hi for lo, mid, hi in zip(band["p05"], band["p50"], band["p95"])))
        self.assertEqual(band["p05"][0], inflow[0])  # every draw starts at the first inflow
        with open(routed_csv) as f:
            rows = f.read().splitlines()
        self.assertEqual(rows[0], "time,inflow,observed,routed,routed_p05,routed_p50,routed_p95")
        self.assertEqual(len(rows), 301)
        # The same seed gives the same figures on any number of threads.
        again = self.run_cli(*args, "--threads", "3")
        self.assertEqual(json.loads(again.stdout)["uncertainty"], u)
        # Too short to converge: said in the JSON, on standard error and in the text.
        short = ["--inflow", a, "--observed", b, "--reaches", "3", "--uncertainty", "--iterations", "200",
                 "--thin", "1"]
        r = self.run_cli(*short, "--json")
        u = json.loads(r.stdout)["uncertainty"]
        self.assertFalse(u["converged"])
        self.assertIn("have not converged", u["warning"])
        self.assertIn("have not converged", r.stderr)
        r = self.run_cli(*short)
        self.assertIn("WARNING: The chains have not converged", r.stdout)
        self.assertIn("R-hat", r.stdout)
        # What it cannot do, said before anything is computed.
        r = self.run_cli("--inflow", a, "--observed", b, "--max-reaches", "3", "--uncertainty")
        self.assertEqual(r.returncode, 1)
        self.assertIn("give --reaches, not --max-reaches", r.stderr)

    def test_chain_of_three_gauges_with_a_tributary(self):
        # Upper gauge -> reach 1 (K 3 h, x 0.1, 2 sub-reaches, local inflow 20 % of its area) -> middle gauge,
        # which with the tributary gauge -> reach 2 (K 5 h, x 0.2, 3 sub-reaches, local 20 / 170) -> lower.
        n, interval = 400, 60
        upper = wave(n, 40, base=50.0, peak=300.0)
        tributary = wave(n, 25, base=20.0, peak=90.0)
        middle = route([1.2 * q for q in upper], interval, 3.0, 0.1, 2)
        lower = route([(m + t) * (1 + 20 / 170) for m, t in zip(middle, tributary)], interval, 5.0, 0.2, 3)
        stamps = times(n, interval, suffix="Z")
        files = [self.write_series(name + ".csv", stamps, q)
                 for name, q in (("upper", upper), ("middle", middle), ("lower", lower), ("trib", tributary))]
        args = ["--inflow", files[0], "--observed", files[1], "--observed", files[2], "--reaches", "2",
                "--reaches", "3", "--tributary", "2:" + files[3] + ":50"]
        r = self.run_cli(*args, "--areas", "100,120,190", "--json")
        self.assertEqual(r.returncode, 0, r.stderr)
        report = json.loads(r.stdout)
        first, second = report["chain"]
        self.assertEqual((first["reaches"], second["reaches"]), (2, 3))
        self.assertAlmostEqual(first["local_inflow_factor"], 0.2, delta=1e-12)
        self.assertAlmostEqual(second["local_inflow_factor"], 20 / 170, delta=1e-12)
        self.assertAlmostEqual(first["k_hours"], 3.0, delta=2e-3)
        self.assertAlmostEqual(first["x"], 0.1, delta=1e-3)
        self.assertAlmostEqual(second["k_hours"], 5.0, delta=2e-3)
        self.assertAlmostEqual(second["x"], 0.2, delta=1e-3)
        self.assertGreater(second["chain_nse"], 0.99999)
        self.assertEqual(report["tributaries"], [{"reach": 2, "file": files[3], "area": 50}])
        # Without areas the local inflow comes from the volumes, and the text report has a row per reach.
        r = self.run_cli(*args)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("chain of 2 reaches", r.stdout)
        self.assertIn("local inflow from the volumes", r.stdout)
        rows = [line.split() for line in r.stdout.splitlines() if line.strip()[:1] in ("1", "2")]
        self.assertAlmostEqual(float(rows[1][2]), 5.0, delta=0.02)
        # A tributary needs a reach that exists.
        r = self.run_cli("--inflow", files[0], "--observed", files[1], "--observed", files[2],
                         "--tributary", "3:" + files[3])
        self.assertEqual(r.returncode, 1)
        self.assertIn("REACH the number (1 to 2)", r.stderr)

    def test_observed_matched_by_time(self):
        stamps, inflow, observed = self.synthetic(suffix="")
        a = self.write_series("in.csv", stamps, inflow)
        # Every other observed time, in reverse order, with gaps, one time between the inflow's, and a
        # different column layout (value first, the time named).
        rows = ["gauge_cfs,when"]
        kept = 0
        for i in range(len(stamps) - 1, -1, -2):
            value = "" if i % 10 == 0 else repr(observed[i])
            kept += value != ""
            rows.append(f"{value},{stamps[i]}")
        rows.append("55.0,2003-03-04T00:07:00")
        b = self.write("obs.csv", "\n".join(rows) + "\n")
        r = self.run_cli("--inflow", a, "--observed", b, "--reaches", "3", "--json", "--observed-column",
                         "gauge_cfs", "--time-column", "when", "--inflow-column", "flow")
        # The inflow has no column "when".
        self.assertEqual(r.returncode, 1)
        self.assertIn("in.csv, line 1: no column \"when\"", r.stderr)
        b2 = self.write("obs2.csv", "\n".join(["when,gauge_cfs"] + [",".join(reversed(x.split(",")))
                                                                     for x in rows[1:]]) + "\n")
        r = self.run_cli("--inflow", a, "--observed", b2, "--reaches", "3", "--json")
        self.assertEqual(r.returncode, 0, r.stderr)
        report = json.loads(r.stdout)
        self.assertEqual(report["paired_count"], kept)
        self.assertEqual(report["observed_unmatched"], 1)
        self.assertIn("1 of 151 observed times are not inflow times", r.stderr)
        self.assertAlmostEqual(report["k_hours"], 3.0, delta=3e-3)
        self.assertAlmostEqual(report["x"], 0.1, delta=1e-3)

    def test_undefined_statistics_are_null(self):
        stamps, inflow, _ = self.synthetic(n=50)
        a = self.write_series("in.csv", stamps, inflow)
        b = self.write_series("obs.csv", stamps, [120.0] * 50)
        r = self.run_cli("--inflow", a, "--observed", b, "--json")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotIn("nan", r.stdout.lower())
        report = json.loads(r.stdout)
        self.assertIsNone(report["nse"])
        self.assertIsNone(report["kge"])
        self.assertIsNotNone(report["rmse"])
        r = self.run_cli("--inflow", a, "--observed", b)
        self.assertIn("NSE              undefined", r.stdout)

    def test_routed_file(self):
        stamps, inflow, observed = self.synthetic(n=120)
        a = self.write_series("in.csv", stamps, inflow)
        b = self.write_series("obs.csv", stamps, observed)
        out = os.path.join(self.dir.name, "routed.csv")
        r = self.run_cli("--inflow", a, "--observed", b, "--reaches", "3", "--routed", out, "-q")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, "")
        with open(out) as f:
            lines = f.read().splitlines()
        self.assertEqual(lines[0], "time,inflow,observed,routed")
        self.assertEqual(len(lines), 121)
        t, q_in, q_obs, q_routed = lines[60].split(",")
        self.assertEqual(t, stamps[59])
        self.assertAlmostEqual(float(q_routed), observed[59], delta=1e-3 * observed[59])
        self.assertEqual(sorted(os.listdir(self.dir.name)), ["in.csv", "obs.csv", "routed.csv"])
        # A routed file that cannot be written is found before the fit (exit 1) and leaves nothing behind.
        missing = os.path.join(self.dir.name, "no", "such", "routed.csv")
        r = self.run_cli("--inflow", a, "--observed", b, "--routed", missing)
        self.assertEqual(r.returncode, 1)
        self.assertIn("the folder '" + os.path.dirname(missing) + "' does not exist", r.stderr)
        self.assertEqual(sorted(os.listdir(self.dir.name)), ["in.csv", "obs.csv", "routed.csv"])

    def test_errors_name_file_line_and_field(self):
        good_times = times(6, 15)
        good = "time,flow\n" + "\n".join(f"{t},{100 + i}" for i, t in enumerate(good_times)) + "\n"
        cases = [
            ("bad time", "time,flow\n2003-03-04T00:00,1\n2003-03-04 0:15,2\n2003-03-04T00:30,3\n", good, [],
             "in.csv, line 3, field \"time\": '2003-03-04 0:15' is not an ISO 8601 time"),
            ("bad date", "time,flow\n2003-02-29T00:00,1\n2003-03-01T00:15,2\n2003-03-01T00:30,3\n", good, [],
             "in.csv, line 2, field \"time\": '2003-02-29T00:00' is not an ISO 8601 time"),
            ("not a number", "time,flow\n2003-03-04T00:00,1\n2003-03-04T00:15,1O\n2003-03-04T00:30,3\n", good, [],
             "in.csv, line 3, field \"flow\": '1O' is not a number"),
            ("inflow gap", "time,flow\n2003-03-04T00:00,1\n2003-03-04T00:15,\n2003-03-04T00:30,3\n", good, [],
             "in.csv, line 3, field \"flow\": no value; the inflow needs a value at every time"),
            ("uneven", "time,flow\n2003-03-04T00:00,1\n2003-03-04T00:15,2\n2003-03-04T00:45,3\n", good, [],
             "in.csv, line 4, field \"time\": 30 minutes after the line before, but the inflow is 15 minutes "
             "apart up to there"),
            ("out of order", "time,flow\n2003-03-04T00:15,1\n2003-03-04T00:00,2\n2003-03-04T00:30,3\n", good, [],
             "in.csv, line 3, field \"time\": 2003-03-04T00:00 is not after 2003-03-04T00:15 on line 2"),
            ("interval", good, good, ["--interval", "30"],
             "--interval 30 does not match the inflow's spacing of 15 minutes"),
            ("short row", good, "time,flow\n2003-03-04T00:00:00\n", [], "obs.csv, line 2: 1 fields, but the header has 2"),
            ("one column", good, "flow\n1\n", [], "obs.csv, line 1: the header has one column"),
            ("duplicate", good,
             "time,flow\n2003-03-04T00:15:00,1\n2003-03-04T00:30:00,2\n2003-03-04T00:15:00,3\n", [],
             "obs.csv, line 4, field \"time\": 2003-03-04T00:15:00 is given again (first on line 2)"),
            ("offsets", good, "time,flow\n2003-03-04T00:15:00Z,1\n2003-03-04T00:30:00Z,2\n", [],
             "carry a UTC offset and those in"),
            ("mixed offsets", good, "time,flow\n2003-03-04T00:15:00Z,1\n2003-03-04T00:30:00,2\n", [],
             "obs.csv, line 3, field \"time\": '2003-03-04T00:30:00' has no UTC offset, unlike line 2"),
            ("no match", good, "time,flow\n2004-03-04T00:15:00,1\n2004-03-04T00:30:00,2\n", [],
             "no time in"),
            ("open quote", good, "time,flow\n\"2003-03-04T00:15:00,1\n", [], "obs.csv, line 2: a quoted field is not closed"),
            ("empty", good, "", [], "obs.csv: the file is empty"),
            ("k bounds", good, good, ["--k-max", "0.1", "--reaches", "2"], "No stable parameters lie within"),
            ("time column", "FEATUREID,TSDATETIME,TSVALUE\n2882,2003-03-04T00:00,1\n", good, [],
             "in.csv, line 2, field \"FEATUREID\": '2882' is not an ISO 8601 time; write YYYY-MM-DDTHH:MM[:SS] "
             "(optionally with Z or +HH:MM); if another column holds the times, name it with --time-column"),
        ]
        for name, inflow_text, observed_text, extra, expected in cases:
            with self.subTest(name):
                a = self.write("in.csv", inflow_text)
                b = self.write("obs.csv", observed_text)
                r = self.run_cli("--inflow", a, "--observed", b, *extra)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(expected, r.stderr)
                self.assertTrue(r.stderr.startswith("quorvale calibrate-muskingum: "), r.stderr)
                self.assertEqual(r.stdout, "")
        r = self.run_cli("--inflow", os.path.join(self.dir.name, "absent.csv"), "--observed", b)
        self.assertEqual(r.returncode, 1)
        self.assertIn("absent.csv: cannot open the file", r.stderr)
        r = self.run_cli("--inflow", a, "--observed", b, "--objective", "nse")
        self.assertNotEqual(r.returncode, 0)

    def test_time_forms(self):
        # Offsets are converted to UTC, so the same instants written with different offsets match.
        n = 80
        inflow = wave(n, 30)
        observed = route(inflow, 30, 2.0, 0.1, 1)
        in_stamps = times(n, 30, suffix="Z")
        # 30 minutes = 00:30Z = 02:00+01:30; written with a blank instead of T and fractional seconds.
        obs_stamps = []
        for t in in_stamps:
            hh, mm = int(t[11:13]), int(t[14:16])
            total = hh * 60 + mm + 90
            day = int(t[8:10]) + total // 1440
            total %= 1440
            obs_stamps.append(f"2003-03-{day:02d} {total // 60:02d}:{total % 60:02d}:00.000+01:30")
        a = self.write_series("in.csv", in_stamps, inflow)
        b = self.write_series("obs.csv", obs_stamps, observed)
        r = self.run_cli("--inflow", a, "--observed", b, "--json")
        self.assertEqual(r.returncode, 0, r.stderr)
        report = json.loads(r.stdout)
        self.assertEqual(report["paired_count"], n)
        self.assertEqual(report["interval_minutes"], 30)
        self.assertAlmostEqual(report["k_hours"], 2.0, delta=2e-3)


class Sample(unittest.TestCase):
    """The sample GeoPackage's reach was made with K = 3 h, x = 0.1 and 3 sub-reaches, plus gauging noise of
    1 cfs. The least-squares standard errors of K and x on it are about 0.013 h and 0.043 (see
    docs/goodness-of-fit.md); the fit must land within three of them."""

    def test_sample_recovered_within_the_noise(self):
        with tempfile.TemporaryDirectory() as d:
            db = sqlite3.connect(SAMPLE)
            paths = []
            for station, kind, name in ((2882, 1, "inflow"), (2883, 2, "observed")):
                rows = db.execute('SELECT TSDATETIME, TSVALUE FROM "TimeSeries" WHERE FEATUREID = ? AND TSTYPEID = ? '
                                  "ORDER BY TSDATETIME", (station, kind)).fetchall()
                self.assertEqual(len(rows), 384)
                path = os.path.join(d, name + ".csv")
                with open(path, "w") as f:
                    f.write("TSDATETIME,TSVALUE\n" + "".join(f"{t},{v}\n" for t, v in rows))
                paths.append(path)
            db.close()
            r = subprocess.run([PROGRAM, "calibrate-muskingum", "--inflow", paths[0], "--observed", paths[1],
                                "--reaches", "3", "--json"], capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, r.stderr)
            fit = json.loads(r.stdout)
            print(f"sample fit: K = {fit['k_hours']:.4f} h, x = {fit['x']:.4f}, NSE = {fit['nse']:.5f}, "
                  f"KGE = {fit['kge']:.5f}, RMSE = {fit['rmse']:.4f}, routings = {fit['routings']}")
            self.assertLess(abs(fit["k_hours"] - 3.0), 3 * 0.013)
            self.assertLess(abs(fit["x"] - 0.1), 3 * 0.043)
            # The residual is the gauging noise (1 cfs, rounded to 0.1).
            self.assertLess(abs(fit["rmse"] - 1.0), 0.15)
            # Searching the number of sub-reaches finds the 3 the sample was made with.
            r = subprocess.run([PROGRAM, "calibrate-muskingum", "--inflow", paths[0], "--observed", paths[1],
                                "--max-reaches", "6", "--json"], capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(json.loads(r.stdout)["reaches"], 3)
            # The posterior mean stays within 3 posterior standard deviations of the least-squares fit.
            r = subprocess.run([PROGRAM, "calibrate-muskingum", "--inflow", paths[0], "--observed", paths[1],
                                "--reaches", "3", "--json", "--uncertainty", "--iterations", "10000"],
                               capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, r.stderr)
            report = json.loads(r.stdout)
            post = report["uncertainty"]["parameters"]
            print("sample posterior: " + ", ".join(
                f"{name} mean {v['mean']:.4g} [{v['p05']:.4g}, {v['p95']:.4g}] R-hat {v['rhat']:.3f}"
                for name, v in post.items()) + f"; acceptance {report['uncertainty']['acceptance_rate']:.3f}")
            for name in ("k_hours", "x"):
                self.assertLess(abs(post[name]["mean"] - report[name]), 3 * post[name]["sd"], name)
            self.assertTrue(report["uncertainty"]["converged"])


if __name__ == "__main__":
    PROGRAM = sys.argv[1]
    SAMPLE = sys.argv[2] if len(sys.argv) > 2 else None
    if SAMPLE is not None and not os.path.isfile(SAMPLE):
        print(f"SKIPPED: no sample GeoPackage at {SAMPLE}")
        sys.exit(77)
    suite = unittest.TestSuite()
    loader = unittest.defaultTestLoader
    suite.addTests(loader.loadTestsFromTestCase(Sample if SAMPLE else CalibrateCli))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
