#!/usr/bin/env python3
"""scripts/spsa.py: its arithmetic (the schedule, the perturbation and the
step within the bounds, the defaults written into the table) without a
match, and a short run over fastchess with the tuning build that is
stopped and resumed.

    spsa_test.py Arithmetic     no engine, no fastchess
    spsa_test.py Run            TARVIX_BINARY names the tuning build; exits
                                77 (CTest's skip) when fastchess is missing
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "scripts", "spsa.py")
sys.path.insert(0, os.path.dirname(SCRIPT))
sys.dont_write_bytecode = True  # no __pycache__ in scripts/
import spsa  # noqa: E402


def tunable(low, high, c, a=1.0):
    # At iteration 0 with A = 0, c_k is c and a_k is a.
    return {"name": "t", "default": low, "min": low, "max": high, "c": c, "a": a}


class Arithmetic(unittest.TestCase):
    def test_the_schedule_ends_at_c_end_and_r_end(self):
        # OpenBench's: the last iteration perturbs by c_end and moves r_end *
        # c_end per game won or lost.
        t = {"c_end": 10.0, "r_end": 0.002}
        big_a = spsa.schedule([t], 500)
        self.assertEqual(big_a, 50)
        a_k, c_k = spsa.gains(t, 499, big_a)
        self.assertAlmostEqual(c_k, 10.0)
        self.assertAlmostEqual(a_k / c_k, 0.002 * 10.0)
        # The first iteration perturbs more, and moves more.
        a_0, c_0 = spsa.gains(t, 0, big_a)
        self.assertGreater(c_0, 1.8 * c_k)
        self.assertGreater(a_0 / c_0, 2 * a_k / c_k)

    def test_the_two_sides_are_rounded_and_within_the_bounds(self):
        cases = [
            # theta, sign, bounds, c: plus, minus
            (6.0, 1, (3, 10), 0.5, 7, 6),  # halves up: always neighbours
            (6.0, -1, (3, 10), 0.5, 6, 7),
            (4.5, 1, (3, 10), 0.5, 5, 4),
            (-2.5, 1, (-100, 150), 12.5, 10, -15),
            (9.8, 1, (3, 10), 0.5, 10, 9),  # plus at the bound
            (200.0, -1, (50, 250), 60.0, 140, 250),
        ]
        for theta, sign, (low, high), c, plus, minus in cases:
            got = spsa.perturbed([theta], [tunable(low, high, c)], [sign], 0, 0.0)
            self.assertEqual(got, ([plus], [minus]), (theta, sign, c))

    def test_the_step_follows_the_result_and_the_signs(self):
        t = tunable(50, 250, c=10.0, a=2.0)
        cases = [
            # theta, sign, wins - losses of the plus side: new theta
            (110.0, 1, 3, 110.6),
            (110.0, -1, 3, 109.4),
            (110.0, -1, -5, 111.0),
            (110.0, 1, 0, 110.0),
            (249.9, 1, 20, 250.0),  # within the bounds
            (50.5, -1, 20, 50.0),
        ]
        for theta, sign, result, expected in cases:
            got = spsa.updated([theta], [t], [sign], 0, 0.0, result)
            self.assertAlmostEqual(got[0], expected, msg=(theta, sign, result))

    def test_the_random_state_survives_json(self):
        rng = __import__("random").Random(5)
        rng.getrandbits(31)
        again = spsa.restored_rng(json.loads(json.dumps(spsa.rng_state(rng))))
        self.assertEqual([again.getrandbits(1) for _ in range(64)],
                         [rng.getrandbits(1) for _ in range(64)])

    def test_values_are_written_into_the_declarations(self):
        with open(os.path.join(ROOT, "src", "engine", "search", "params.def")) as f:
            table = f.read()
        # The defaults alone change, the lines' alignment and the rest kept;
        # a tunable the reductions' table is computed from has a last
        # argument more.
        moved = [("rfp_margin", 118), ("lmr_capture_base", -7)]
        new = spsa.apply_values(table, moved)
        changed = [(a, b) for a, b in zip(table.splitlines(), new.splitlines()) if a != b]
        self.assertEqual(changed, [
            ("TUNABLE(rfp_margin,              110,   50,   250,   10)",
             "TUNABLE(rfp_margin,              118,   50,   250,   10)"),
            ("TUNABLE(lmr_capture_base,         20, -100,   150,   10, init_reductions)",
             "TUNABLE(lmr_capture_base,         -7, -100,   150,   10, init_reductions)"),
        ])
        # A member with an initialiser.
        member = "int32_t rfp_depth = 8;\nint32_t rfp_margin = 110;"
        self.assertEqual(spsa.apply_values(member, [("rfp_margin", 99)]),
                         "int32_t rfp_depth = 8;\nint32_t rfp_margin = 99;")
        with self.assertRaises(spsa.Failure):
            spsa.apply_values(table, [("no_such_tunable", 1)])


class Run(unittest.TestCase):
    engine = os.environ.get("TARVIX_BINARY", os.path.join(ROOT, "build-tune", "tarvix"))

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="spsa_test_")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def command(self, folder, *extra):
        return [sys.executable, SCRIPT, "run", "test", self.engine, "--dir", folder,
                "--nodes", "3000", "--iterations", "2", "--pairs", "1", "--concurrency", "2",
                "--seed", "7", *extra]

    def run_ok(self, cmd):
        r = subprocess.run(cmd, capture_output=True, text=True, timeout=240)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        return r.stdout

    def state(self, folder):
        with open(os.path.join(folder, "state.json")) as f:
            return json.load(f)

    def games(self, folder):
        with open(os.path.join(folder, "games.pgn")) as f:
            return sum(line.startswith("[Event ") for line in f)

    def test_a_stopped_run_resumes_at_the_next_iteration(self):
        folder = os.path.join(self.tmp, "run")
        cmd = self.command(folder, "--stop-after", "1")
        self.run_ok(cmd)
        first = self.state(folder)
        self.assertEqual((first["iteration"], first["games"], len(first["history"])), (1, 2, 1))
        names = [t["name"] for t in first["tunables"]]
        self.assertIn("rfp_margin", names)
        self.assertIn("time_base_permille", names)
        self.assertEqual(len(first["theta"]), len(names))
        self.assertEqual(self.games(folder), 2)

        # Killed during the second iteration: its games count for nothing.
        proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        for line in proc.stdout:
            if line.startswith("iteration 2/2: playing"):
                proc.send_signal(signal.SIGTERM)
                break
        proc.communicate(timeout=60)
        stopped = self.state(folder)
        if proc.returncode == 128 + signal.SIGTERM:
            self.assertEqual(stopped, first)
            self.assertEqual(self.games(folder), 2)
        else:  # the iteration was over before the signal came
            self.assertEqual(proc.returncode, 0)

        out = self.run_ok(cmd)
        done = self.state(folder)
        self.assertEqual((done["iteration"], done["games"], len(done["history"])), (2, 4, 2))
        self.assertEqual(done["history"][0], first["history"][0])
        self.assertEqual(self.games(folder), 4)
        if proc.returncode != 0:
            self.assertIn("resuming", out)
        self.assertIn("complete", self.run_ok(cmd))
        self.assertEqual(self.state(folder), done)

        # The same seed without a stop draws the same signs and openings.
        straight = os.path.join(self.tmp, "straight")
        self.run_ok(self.command(straight))
        self.assertEqual([(h["signs"], h["seed"]) for h in self.state(straight)["history"]],
                         [(h["signs"], h["seed"]) for h in done["history"]])

        # The report: a row and a panel per tunable.
        svg = os.path.join(self.tmp, "values.svg")
        r = subprocess.run([sys.executable, SCRIPT, "report", "test", "--dir", folder,
                            "--svg", svg], capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        rows = [line for line in r.stdout.splitlines() if line.startswith("| `")]
        self.assertEqual([row.split("`")[1] for row in rows], names)
        lines = ET.parse(svg).getroot().findall("{http://www.w3.org/2000/svg}polyline")
        self.assertEqual(len(lines), len(names))


if __name__ == "__main__":
    if "Run" in sys.argv[1:] and not shutil.which("fastchess"):
        print("fastchess is not on the PATH: the SPSA run test is skipped "
              "(docs/testing.md, \"SPSA\")")
        sys.exit(77)
    unittest.main()
