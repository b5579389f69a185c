#!/usr/bin/env python3
"""SPSA tuning of the search's tunables with fastchess and the tuning build.

Classic SPSA as OpenBench runs it. Every iteration draws a random sign for
each tunable, plays a few game pairs of the values plus c_k times the signs
against the values minus as much, and moves the values along the signs by
a_k / c_k times (wins - losses) of the plus side. The tunables, their bounds
and their final perturbations (c_end, r_end) come from the engine itself:
the tuning build's "spsa" command prints them in OpenBench's SPSA input
format, so a tunable added to the table is tuned without touching this
script.

    scripts/spsa.py run NAME ENGINE [options]   start a run, or resume it
    scripts/spsa.py report NAME [--svg FILE]    plot and Markdown summary
    scripts/spsa.py values NAME [--apply FILE]  the tuned values as the table's lines

run, in matches/spsa/NAME/ (the folder is ignored by git):
    ENGINE               the tuning build (-DTARVIX_TUNE=ON); it is copied
                         into the run's folder, so a rebuild does not change
                         a run under way
    --tc TC              time control (default 8+0.08, the SPRTs' one)
    --nodes N            instead of a clock: N nodes a move
    --book FILE          openings, EPD or PGN (default
                         books/UHO_4060_v4_subset.epd)
    --games G            games in all (default 20000), or
    --iterations N       iterations in all
    --pairs P            game pairs per iteration (default: the concurrency)
    --concurrency C      games at once (default: cores - 2, at least 1)
    --params A,B,...     tune only these tunables (default: all)
    --seed S             seed of the signs and the openings (default 1)
    --stop-after K       stop after K iterations of this invocation
    --dir DIR            the run's folder (default matches/spsa/NAME)

Each engine plays with one thread and 16 MiB, every opening with both
colours, adjudicated as scripts/sprt.sh adjudicates. After every iteration
the state (the values, the iteration, the random generator, the values of
every iteration with its W-D-L, the games played) is written atomically to
state.json; the same command again resumes from there, and a stop at any
moment (Ctrl-C, kill) costs at most the iteration under way. The games go
to games.pgn (scripts/terminations.sh reads them), one line per iteration
to log.txt, the last match's output to fastchess.log.
"""

import argparse
import ctypes
import fcntl
import json
import math
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# OpenBench's schedule: a_k = a / (A + k + 1)^ALPHA, c_k = c / (k + 1)^GAMMA,
# A a tenth of the planned iterations.
ALPHA = 0.602
GAMMA = 0.101
A_RATIO = 0.1

DEFAULT_TC = "8+0.08"
DEFAULT_BOOK = "books/UHO_4060_v4_subset.epd"
DEFAULT_GAMES = 20000
# What matches/sprt/ plays with: scripts/sprt.sh's settings.
EACH = ["option.Threads=1", "option.Hash=16"]
ADJUDICATION = ["-resign", "movecount=3", "score=1000", "twosided=true",
                "-draw", "movenumber=40", "movecount=8", "score=10"]
# Games that ended by a fault rather than by chess.
FAULTS = ("time forfeit", "illegal move", "abandoned", "stalled connection", "unterminated")

SPSA_LINE = re.compile(
    r"^(\w+), int, (-?\d+), (-?\d+), (-?\d+), ([0-9.eE+-]+), ([0-9.eE+-]+)$")
NAME = re.compile(r"^[A-Za-z0-9._-]+$")


class Failure(Exception):
    """A reason to stop with a message and status 2."""


class Stopped(Exception):
    """A signal that asks the run to stop."""

    def __init__(self, signum):
        super().__init__(signal.Signals(signum).name)
        self.signum = signum


# ---------------------------------------------------------------------------
# The tunables and the arithmetic

def parse_spsa_lines(text):
    """The tunables of the engine's "spsa" output, in its order."""
    tunables = []
    for line in text.splitlines():
        m = SPSA_LINE.match(line.strip())
        if not m:
            continue
        name, default, low, high = m.group(1), int(m.group(2)), int(m.group(3)), int(m.group(4))
        tunables.append({"name": name, "default": default, "min": low, "max": high,
                         "c_end": float(m.group(5)), "r_end": float(m.group(6))})
    return tunables


def engine_tunables(engine):
    """The identification line and the tunables the engine prints."""
    try:
        out = subprocess.run([engine, "spsa"], capture_output=True, text=True, timeout=60)
    except OSError as e:
        raise Failure(f"cannot run {engine}: {e.strerror}")
    except subprocess.TimeoutExpired:
        raise Failure(f"{engine} did not answer spsa within a minute")
    tunables = parse_spsa_lines(out.stdout)
    if not tunables:
        raise Failure(f"{engine} lists no tunables for SPSA: it must be the tuning build "
                      "(cmake -DTARVIX_TUNE=ON, or make TUNE=ON)")
    return out.stdout.splitlines()[0], tunables


def schedule(tunables, iterations):
    """OpenBench's constants: A, and per tunable c = c_end N^gamma and
    a = r_end c_end^2 (A + N)^alpha, so that the last iteration perturbs by
    c_end and moves by r_end c_end per game won or lost."""
    big_a = A_RATIO * iterations
    for t in tunables:
        t["c"] = t["c_end"] * iterations ** GAMMA
        t["a"] = t["r_end"] * t["c_end"] ** 2 * (big_a + iterations) ** ALPHA
    return big_a


def gains(t, k, big_a):
    """a_k and c_k of tunable t at iteration k (from 0)."""
    return t["a"] / (big_a + k + 1) ** ALPHA, t["c"] / (k + 1) ** GAMMA


def clamp(x, t):
    return min(max(x, t["min"]), t["max"])


def engine_value(x):
    """The integer an option gets: halves round up, so that values plus and
    minus 0.5 always land on neighbours."""
    return int(math.floor(x + 0.5))


def perturbed(theta, tunables, signs, k, big_a):
    """The values the two engines play with: theta +- c_k * sign, within the
    bounds, as integers."""
    plus, minus = [], []
    for x, t, s in zip(theta, tunables, signs):
        c_k = gains(t, k, big_a)[1]
        plus.append(engine_value(clamp(x + c_k * s, t)))
        minus.append(engine_value(clamp(x - c_k * s, t)))
    return plus, minus


def updated(theta, tunables, signs, k, big_a, result):
    """theta + a_k * result * sign / c_k, within the bounds; result is the
    plus side's wins less its losses."""
    out = []
    for x, t, s in zip(theta, tunables, signs):
        a_k, c_k = gains(t, k, big_a)
        out.append(clamp(x + a_k * result * s / c_k, t))
    return out


# ---------------------------------------------------------------------------
# The run's folder and state

def run_folder(args):
    if args.dir:
        return os.path.abspath(args.dir)
    if not NAME.match(args.name):
        raise Failure(f"a run's name is letters, digits, '.', '_' and '-': {args.name!r}")
    return os.path.join(ROOT, "matches", "spsa", args.name)


def write_atomically(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write(text)
        f.flush()
        os.fsync(f.fileno())
    os.replace(tmp, path)
    dir_fd = os.open(os.path.dirname(path), os.O_RDONLY)
    try:
        os.fsync(dir_fd)
    finally:
        os.close(dir_fd)


def load_state(folder):
    path = os.path.join(folder, "state.json")
    if not os.path.exists(path):
        return None
    with open(path) as f:
        state = json.load(f)
    return state


def save_state(folder, state):
    write_atomically(os.path.join(folder, "state.json"), json.dumps(state, separators=(",", ":")))


def rng_state(rng):
    version, internal, gauss = rng.getstate()
    return [version, list(internal), gauss]


def restored_rng(saved):
    rng = random.Random()
    rng.setstate((saved[0], tuple(saved[1]), saved[2]))
    return rng


# ---------------------------------------------------------------------------
# A match

def die_with_parent():
    # fastchess gets SIGTERM when the driver dies, even by SIGKILL, and ends
    # its engines; a run is never left playing behind the user's back.
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def pgn_games(path):
    """(White, Black, Result, Termination) of every game of a PGN file."""
    games, tags = [], {}
    tag = re.compile(r'^\[(\w+) "(.*)"\]\s*$')
    with open(path, errors="replace") as f:
        for line in f:
            m = tag.match(line)
            if m:
                if m.group(1) == "Event" and tags:
                    games.append(tags)
                    tags = {}
                tags[m.group(1)] = m.group(2)
    if tags:
        games.append(tags)
    return [(g.get("White"), g.get("Black"), g.get("Result"), g.get("Termination", ""))
            for g in games]


def score(games):
    """The plus side's wins, draws and losses, and the games lost by a fault."""
    wins = draws = losses = faults = 0
    for white, black, result, termination in games:
        if result == "1/2-1/2":
            draws += 1
        elif result in ("1-0", "0-1"):
            if (result == "1-0") == (white == "plus"):
                wins += 1
            else:
                losses += 1
        if termination in FAULTS:
            faults += 1
    return wins, draws, losses, faults


def play(folder, settings, tunables, plus, minus, opening_seed, concurrency):
    """Plays one iteration's games in folder/current/; returns the PGN's path
    and the score."""
    fastchess = shutil.which("fastchess")
    if not fastchess:
        raise Failure("fastchess is not on the PATH")
    engine = os.path.join(folder, "engine")
    current = os.path.join(folder, "current")
    pgn = os.path.join(current, "games.pgn")
    limit = [f"nodes={settings['nodes']}"] if settings["nodes"] else [f"tc={settings['tc']}"]
    book_format = "pgn" if settings["book"].lower().endswith(".pgn") else "epd"
    cmd = [fastchess]
    for name, values in (("plus", plus), ("minus", minus)):
        cmd += ["-engine", f"cmd={engine}", f"name={name}"]
        cmd += [f"option.{t['name']}={v}" for t, v in zip(tunables, values)]
    cmd += ["-each", "proto=uci", *limit, *EACH,
            "-openings", f"file={settings['book']}", f"format={book_format}", "order=random",
            "-srand", str(opening_seed), "-repeat", "-rounds", str(settings["pairs"]),
            *ADJUDICATION, "-concurrency", str(concurrency),
            "-pgnout", f"file={pgn}", "append=false", "-autosaveinterval", "0", "-ratinginterval", "0"]
    log_path = os.path.join(folder, "fastchess.log")
    with open(log_path, "w") as log:
        # fastchess leaves its config.json in the folder it runs in.
        proc = subprocess.Popen(cmd, cwd=current, stdin=subprocess.DEVNULL, stdout=log,
                                stderr=subprocess.STDOUT, preexec_fn=die_with_parent)
        try:
            status = proc.wait()
        except BaseException:
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
            raise
    games = pgn_games(pgn) if os.path.exists(pgn) else []
    expected = 2 * settings["pairs"]
    if status != 0 or len(games) != expected:
        raise Failure(f"fastchess ended with status {status} after {len(games)} of {expected} "
                      f"games; its output is in {log_path}")
    return pgn, score(games)


def settle_current(folder, state):
    """The games of an iteration stopped before its state was written are
    dropped; those of one whose state was written but whose games were not
    yet moved to games.pgn are moved now."""
    current = os.path.join(folder, "current")
    marker = os.path.join(current, "iteration")
    if os.path.exists(marker) and state is not None:
        with open(marker) as f:
            done = f.read().strip()
        pgn = os.path.join(current, "games.pgn")
        if done.isdigit() and int(done) < state["iteration"] and os.path.exists(pgn):
            append_games(folder, pgn)
    shutil.rmtree(current, ignore_errors=True)


def append_games(folder, pgn):
    with open(pgn, "rb") as src, open(os.path.join(folder, "games.pgn"), "ab") as dst:
        shutil.copyfileobj(src, dst)
        dst.flush()
        os.fsync(dst.fileno())


# ---------------------------------------------------------------------------
# run

def new_state(args, folder, concurrency):
    engine = os.path.abspath(args.engine)
    ident, tunables = engine_tunables(engine)
    if args.params:
        wanted = [p for p in args.params.split(",") if p]
        if not wanted:
            raise Failure("--params names no tunable")
        unknown = sorted(set(wanted) - {t["name"] for t in tunables})
        if unknown:
            raise Failure(f"{engine} has no tunable {', '.join(unknown)}; it has "
                          + ", ".join(t["name"] for t in tunables))
        tunables = [t for t in tunables if t["name"] in wanted]
    pairs = args.pairs or concurrency
    if args.iterations:
        iterations = args.iterations
    else:
        iterations = max(1, math.ceil((args.games or DEFAULT_GAMES) / (2 * pairs)))
    book = os.path.realpath(args.book or os.path.join(ROOT, DEFAULT_BOOK))
    if not os.path.isfile(book):
        raise Failure(f"no opening book at {book} (see books/README.md)")
    settings = {"engine": engine, "engine_id": ident,
                "tc": None if args.nodes else (args.tc or DEFAULT_TC), "nodes": args.nodes,
                "book": book, "pairs": pairs, "iterations": iterations,
                "seed": 1 if args.seed is None else args.seed,
                "alpha": ALPHA, "gamma": GAMMA}
    settings["A"] = schedule(tunables, iterations)
    rng = random.Random(settings["seed"])
    os.makedirs(folder, exist_ok=True)
    shutil.copy2(engine, os.path.join(folder, "engine"))
    return {"version": 1, "settings": settings, "tunables": tunables, "iteration": 0,
            "theta": [float(t["default"]) for t in tunables], "rng": rng_state(rng),
            "games": 0, "history": []}


def check_resume(args, state, folder):
    """Options given again must be the run's own; those left out are taken
    from the state."""
    s = state["settings"]
    given = {
        "--tc": (args.tc, s["tc"]),
        "--nodes": (args.nodes, s["nodes"]),
        "--book": (args.book and os.path.realpath(args.book), s["book"]),
        "--pairs": (args.pairs, s["pairs"]),
        "--iterations": (args.iterations, s["iterations"]),
        # --games names the iterations it makes at the run's pairs.
        "--games": (args.games and math.ceil(args.games / (2 * s["pairs"])), s["iterations"]),
        "--seed": (args.seed, s["seed"]),
        "--params": (args.params and sorted(p for p in args.params.split(",") if p),
                     sorted(t["name"] for t in state["tunables"])),
    }
    for option, (value, own) in given.items():
        if value is not None and value != own:
            own_text = f"{option} " + (",".join(own) if isinstance(own, list) else str(own))
            if option == "--games":
                own_text = f"--iterations {s['iterations']}"
            elif option in ("--tc", "--nodes"):
                own_text = f"--nodes {s['nodes']}" if s["nodes"] else f"--tc {s['tc']}"
            raise Failure(f"{folder} is a run with {own_text}: leave the option out to "
                          "resume it, or start another run under another name")
    if args.engine and os.path.isfile(args.engine):
        with open(args.engine, "rb") as a, open(os.path.join(folder, "engine"), "rb") as b:
            if a.read() != b.read():
                print(f"note: {args.engine} is not the run's engine; the run goes on with its "
                      "own copy", file=sys.stderr)


def describe(s, count):
    limit = f"{s['nodes']} nodes a move" if s["nodes"] else s["tc"]
    return (f"{count} tunables, {s['iterations']} iterations of {s['pairs']} game pairs "
            f"({2 * s['pairs'] * s['iterations']} games) at {limit}, book "
            f"{os.path.relpath(s['book'], ROOT)}, seed {s['seed']}")


def log(folder, line):
    print(line, flush=True)
    with open(os.path.join(folder, "log.txt"), "a") as f:
        f.write(line + "\n")


def cmd_run(args):
    folder = run_folder(args)
    concurrency = args.concurrency or max(1, (os.cpu_count() or 1) - 2)
    if not shutil.which("fastchess"):
        raise Failure("fastchess is not on the PATH")
    os.makedirs(folder, exist_ok=True)
    lock = open(os.path.join(folder, "lock"), "w")
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        raise Failure(f"another driver is running {folder}")

    state = load_state(folder)
    if state is None:
        if not args.engine:
            raise Failure("a new run needs the engine: scripts/spsa.py run NAME ENGINE")
        state = new_state(args, folder, concurrency)
        save_state(folder, state)
        log(folder, f"starting {folder}: {describe(state['settings'], len(state['tunables']))}, "
                    f"engine {state['settings']['engine']} ({state['settings']['engine_id']})")
    else:
        check_resume(args, state, folder)
        s = state["settings"]
        if state["iteration"] < s["iterations"]:
            log(folder, f"resuming {folder} at iteration {state['iteration'] + 1} of "
                        f"{s['iterations']} ({state['games']} games played)")
    settle_current(folder, state)

    s, tunables = state["settings"], state["tunables"]
    rng = restored_rng(state["rng"])
    played_now = 0
    while state["iteration"] < s["iterations"]:
        if args.stop_after is not None and played_now >= args.stop_after:
            log(folder, f"stopped after {played_now} iterations as asked; the same command "
                        "resumes the run")
            return 0
        k = state["iteration"]
        signs = [1 if rng.getrandbits(1) else -1 for _ in tunables]
        opening_seed = rng.getrandbits(31)
        plus, minus = perturbed(state["theta"], tunables, signs, k, s["A"])
        current = os.path.join(folder, "current")
        shutil.rmtree(current, ignore_errors=True)
        os.makedirs(current)
        with open(os.path.join(current, "iteration"), "w") as f:
            f.write(str(k))
        print(f"iteration {k + 1}/{s['iterations']}: playing {2 * s['pairs']} games", flush=True)
        start = time.monotonic()
        pgn, (wins, draws, losses, faults) = play(folder, s, tunables, plus, minus,
                                                  opening_seed, concurrency)
        theta = updated(state["theta"], tunables, signs, k, s["A"], wins - losses)
        state["history"].append({
            "wins": wins, "draws": draws, "losses": losses, "faults": faults,
            "signs": "".join("+" if x > 0 else "-" for x in signs), "seed": opening_seed,
            "seconds": round(time.monotonic() - start, 1), "theta": [round(x, 4) for x in theta]})
        state["theta"] = theta
        state["iteration"] = k + 1
        state["games"] += wins + draws + losses
        state["rng"] = rng_state(rng)
        # The commit: a signal now waits until the state and the games are
        # written, so that nothing is counted twice or lost.
        blocked = {signal.SIGINT, signal.SIGTERM, signal.SIGHUP}
        signal.pthread_sigmask(signal.SIG_BLOCK, blocked)
        try:
            save_state(folder, state)
            append_games(folder, pgn)
            shutil.rmtree(current, ignore_errors=True)
            note = f", {faults} lost by a fault (see games.pgn)" if faults else ""
            log(folder, f"iteration {k + 1}/{s['iterations']}: plus W-D-L {wins}-{draws}-{losses} "
                        f"({wins - losses:+d}){note}, {state['history'][-1]['seconds']:.0f} s; "
                        f"{state['games']} games in all")
        finally:
            signal.pthread_sigmask(signal.SIG_UNBLOCK, blocked)
        played_now += 1
    where = f" --dir {args.dir}" if args.dir else ""
    print(f"the run is complete: {state['iteration']} iterations, {state['games']} games; "
          f"scripts/spsa.py report {args.name}{where} shows the values")
    return 0


# ---------------------------------------------------------------------------
# report and values

def trajectory(state, i):
    """Tunable i's value at the start and after each iteration."""
    return [float(state["tunables"][i]["default"])] + [h["theta"][i] for h in state["history"]]


def svg_plot(state, title):
    """Small multiples: each tunable's value over the iterations, on a scale
    from its minimum to its maximum, with its start value dashed."""
    tunables, n = state["tunables"], state["settings"]["iterations"]
    columns, w, h, gap, top = 5, 220, 92, 14, 40
    rows = math.ceil(len(tunables) / columns)
    width, height = columns * (w + gap) + gap, top + rows * (h + gap + 16) + gap
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
           f'viewBox="0 0 {width} {height}" font-family="sans-serif">',
           f'<rect width="{width}" height="{height}" fill="white"/>',
           f'<text x="{gap}" y="24" font-size="15">{escape(title)}</text>']
    for i, t in enumerate(tunables):
        x0 = gap + (i % columns) * (w + gap)
        y0 = top + (i // columns) * (h + gap + 16) + 16
        span = t["max"] - t["min"]
        values = trajectory(state, i)
        step = max(1, math.ceil(len(values) / 400))
        points = list(range(0, len(values), step))
        if points[-1] != len(values) - 1:
            points.append(len(values) - 1)

        def px(k):
            return x0 + w * k / max(1, n)

        def py(v):
            return y0 + h - h * (v - t["min"]) / span

        end = engine_value(values[-1])
        out.append(f'<text x="{x0}" y="{y0 - 4}" font-size="11">{escape(t["name"])}: '
                   f'{t["default"]} \u2192 {end}</text>')
        out.append(f'<rect x="{x0}" y="{y0}" width="{w}" height="{h}" fill="#f7f7f7" '
                   f'stroke="#999" stroke-width="0.5"/>')
        out.append(f'<line x1="{x0}" y1="{py(t["default"]):.1f}" x2="{x0 + w}" '
                   f'y2="{py(t["default"]):.1f}" stroke="#888" stroke-dasharray="3,3"/>')
        line = " ".join(f"{px(k):.1f},{py(values[k]):.1f}" for k in points)
        out.append(f'<polyline points="{line}" fill="none" stroke="#1f5fa8" stroke-width="1.2"/>')
        for value, y in ((t["max"], y0 + 9), (t["min"], y0 + h - 2)):
            out.append(f'<text x="{x0 + w - 2}" y="{y}" font-size="8" fill="#666" '
                       f'text-anchor="end">{value}</text>')
    out.append("</svg>")
    return "\n".join(out) + "\n"


def escape(text):
    return str(text).replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def summary(state):
    s, tunables = state["settings"], state["tunables"]
    wins = sum(h["wins"] for h in state["history"])
    draws = sum(h["draws"] for h in state["history"])
    losses = sum(h["losses"] for h in state["history"])
    faults = sum(h["faults"] for h in state["history"])
    limit = f"{s['nodes']} nodes a move" if s["nodes"] else s["tc"]
    lines = [f"SPSA: {state['iteration']} of {s['iterations']} iterations of {s['pairs']} game "
             f"pairs, {state['games']} games at {limit} (one thread and 16 MiB each, "
             f"`{os.path.relpath(s['book'], ROOT)}`, seed {s['seed']}), {s['engine_id']}; "
             f"plus against minus {wins}-{draws}-{losses}, {faults} games lost by a fault.",
             "",
             "| Tunable | Start | End | Change | Of its range |",
             "|---|---|---|---|---|"]
    for i, t in enumerate(tunables):
        end = engine_value(state["theta"][i])
        change = end - t["default"]
        share = 100 * change / (t["max"] - t["min"])
        digits = 1 if change == 0 or abs(share) >= 0.1 else 2
        lines.append(f"| `{t['name']}` | {t['default']} | {end} | {change:+d} | "
                     f"{share:+.{digits}f} % |")
    return "\n".join(lines) + "\n"


def declaration_patterns(name):
    # The table's declaration of a tunable's default: a one-line declaration
    # that starts with the name and the default, as src/engine/search/params.def
    # writes them (`TUNABLE(rfp_margin,  110,  50,  250,  10)`), or a member
    # with an initialiser (`int32_t rfp_margin = 110;`).
    return [re.compile(rf"(\(\s*{name}\s*,\s*)(-?\d+)(\s*,)"),
            re.compile(rf"(\bint32_t\s+{name}\s*=\s*)(-?\d+)(\s*;)")]


def apply_values(text, values):
    """The text with each (name, value) set as the declared default; a name
    declared not exactly once is an error."""
    for name, value in values:
        found = [(p, m) for p in declaration_patterns(name) for m in p.finditer(text)]
        if len(found) != 1:
            raise Failure(f"{len(found)} declarations of {name}'s default found, not one")
        pattern = found[0][0]
        text = pattern.sub(lambda m: m.group(1) + str(value) + m.group(3), text, count=1)
    return text


def cmd_report(args):
    folder = run_folder(args)
    state = load_state(folder)
    if state is None:
        raise Failure(f"no run in {folder}")
    svg = os.path.abspath(args.svg or os.path.join(folder, "values.svg"))
    s = state["settings"]
    limit = f"{s['nodes']} nodes" if s["nodes"] else s["tc"]
    title = (f"SPSA {args.name}: {state['iteration']} iterations, {state['games']} games at "
             f"{limit}. Across: iterations 0 to {s['iterations']}; up: each value from its "
             "minimum to its maximum; dashed: its start")
    write_atomically(svg, svg_plot(state, title))
    sys.stdout.write(summary(state))
    print(f"\n(the plot is {os.path.relpath(svg)})", file=sys.stderr)
    return 0


def cmd_values(args):
    folder = run_folder(args)
    state = load_state(folder)
    if state is None:
        raise Failure(f"no run in {folder}")
    moved = [(t["name"], engine_value(x), t["default"])
             for t, x in zip(state["tunables"], state["theta"]) if engine_value(x) != t["default"]]
    if args.apply:
        with open(args.apply) as f:
            text = f.read()
        write_atomically(os.path.abspath(args.apply),
                         apply_values(text, [(name, v) for name, v, _ in moved]))
        print(f"{len(moved)} defaults set in {args.apply}")
        return 0
    for name, value, default in moved:
        print(f"TUNABLE({name}, {value}, …)  // was {default}")
    return 0


def main(argv):
    parser = argparse.ArgumentParser(
        description="SPSA tuning over fastchess (the module's docstring has the details)")
    sub = parser.add_subparsers(dest="command", required=True)
    run = sub.add_parser("run", help="start a run, or resume it")
    run.add_argument("name")
    run.add_argument("engine", nargs="?", help="the tuning build (needed to start)")
    limit = run.add_mutually_exclusive_group()
    limit.add_argument("--tc")
    limit.add_argument("--nodes", type=int)
    run.add_argument("--book")
    length = run.add_mutually_exclusive_group()
    length.add_argument("--games", type=int)
    length.add_argument("--iterations", type=int)
    run.add_argument("--pairs", type=int)
    run.add_argument("--concurrency", type=int)
    run.add_argument("--params")
    run.add_argument("--seed", type=int)
    run.add_argument("--stop-after", type=int)
    run.add_argument("--dir")
    report = sub.add_parser("report", help="the plot and the Markdown summary")
    report.add_argument("name")
    report.add_argument("--svg")
    report.add_argument("--dir")
    values = sub.add_parser("values", help="the tuned values as the table's defaults")
    values.add_argument("name")
    values.add_argument("--apply", metavar="PARAMS_DEF")
    values.add_argument("--dir")
    args = parser.parse_args(argv)
    for option in ("nodes", "games", "iterations", "pairs", "concurrency"):
        value = getattr(args, option, None)
        if value is not None and value < 1:
            parser.error(f"--{option} must be at least 1")

    def stop(signum, _frame):
        raise Stopped(signum)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGHUP, stop)
    try:
        return {"run": cmd_run, "report": cmd_report, "values": cmd_values}[args.command](args)
    except Failure as e:
        print(f"spsa.py: {e}", file=sys.stderr)
        return 2
    except (KeyboardInterrupt, Stopped) as e:
        signum = e.signum if isinstance(e, Stopped) else signal.SIGINT
        print(f"spsa.py: stopped by {signal.Signals(signum).name}; the iteration under way "
              "is played again when the same command runs", file=sys.stderr)
        return 128 + signum


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
