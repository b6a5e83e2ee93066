#!/usr/bin/env bash
# Graceful failures of kelvora-cli split at the points the kill sweep kills at: a SIGTERM, a full
# disk (ENOSPC) and a source that ends early (a read or kernel copy that returns 0) injected by
# strace at each write, open, close, rename, link, unlink and read in turn; a source that grows
# while it is split; a stream that ends early. After each trial every file left that a join takes
# is joined: the promise is that no join exits 0 with bytes other than the source's. It also
# counts the failed splits of a file that left a set (a whole one, or one that does not join).
# Prints the counts and every failure; exits 1 on any failure.
#
#   bash bench/failure_sweep.sh          builds kelvora-cli (Release) in build-bench, then sweeps
#   KELVORA_CLI=path/to/kelvora-cli bash bench/failure_sweep.sh
#
# Needs python3 and strace (installed with apt-get when missing). SWEEP_SEED repeats a run;
# SWEEP_POINTS caps the injection points per call and case (40). The data goes to a scratch
# directory in the repository (BENCH_DIR overrides), removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

sweep=failure_sweep
source bench/sweep_setup.sh

python3 - "$cli" "$work" << 'PY'
import hashlib
import os
import random
import re
import shutil
import subprocess
import sys
import threading
import time

CLI, WORK = sys.argv[1], sys.argv[2]
SEED = int(os.environ.get("SWEEP_SEED", str(time.time_ns() % 2**31)))
MAX_POINTS = int(os.environ.get("SWEEP_POINTS", "40"))
rng = random.Random(SEED)

counts = {"trials": 0, "failed as injected": 0, "ran to the end": 0, "joins refused": 0,
          "joins right": 0, "failed file splits that left a whole set": 0,
          "failed file splits that left a set that does not join": 0}
failures = []
trial_no = 0

# The injections: the calls each is tried at, and what strace makes of the call.
INJECTIONS = {
    "SIGTERM": ("write,pwrite64,copy_file_range,splice,fallocate,openat,close,linkat,renameat2,"
                "unlinkat,read,fsync,fdatasync", "signal=SIGTERM"),
    "full disk": ("write,pwrite64,copy_file_range,splice,fallocate,linkat", "error=ENOSPC"),
    "source ends early": ("read,copy_file_range,splice", "retval=0"),
}


def sha(data):
    return hashlib.sha256(data).hexdigest()


def new_trial():
    global trial_no
    trial_no += 1
    d = os.path.join(WORK, f"t{trial_no}")
    os.makedirs(d)
    return d


def text_source(size):
    lines, total = [], 0
    while total < size:
        line = bytes(rng.randrange(97, 123) for _ in range(rng.choice((5, 40, 300)))) + b"\n"
        lines.append(line)
        total += len(line)
    return b"".join(lines)[:size]


SOURCE = text_source(3_000_000)

CASES = [
    ("pieces", ["--pieces", "-s", "256K"], False),
    ("pieces, recovery", ["--pieces", "-s", "256K", "--recovery", "2"], False),
    ("part set", ["-s", "512K"], False),
    ("part set, recovery", ["-s", "512K", "--recovery", "2"], False),
    ("lines", ["--lines", "20000"], False),
    ("stream", ["-s", "256K"], True),
]


def argv_of(args, stream):
    source = "-" if stream else "a.bin"
    return [CLI, "-q", "split", source] + args + (["-o", "a.bin"] if stream else [])


def joinable(folder):
    """The names a join may be given: every file of a set that is left."""
    return [n for n in sorted(os.listdir(folder))
            if re.fullmatch(r"a\.(dlv|d\d\d|bin\.\d{3,}|bin\.r\d+|bin\.sha256|sha256|r\d+)", n)]


def judge(case, folder, status, expected, allowed_left):
    counts["trials"] += 1
    counts["failed as injected" if status != 0 else "ran to the end"] += 1
    names = joinable(folder)
    left_set = status != 0 and not allowed_left and any(
        re.fullmatch(r"a\.(dlv|bin\.001)", n) for n in names)
    joined = False
    for name in names:
        out = os.path.join(folder, "joined.out")
        rc = subprocess.run([CLI, "-q", "join", name, "-o", out, "-f"], cwd=folder,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL).returncode
        if rc != 0:
            counts["joins refused"] += 1
            continue
        with open(out, "rb") as f:
            got = f.read()
        os.remove(out)
        if sha(got) not in expected:
            failures.append(f"{case}: join {name} exited 0 with {len(got)} wrong bytes "
                            f"(split exited {status})")
        else:
            counts["joins right"] += 1
            joined = True
    # A file's split that failed leaves a whole set only (the set was written, a sidecar was
    # not); anything else it wrote is removed.
    if left_set:
        counts["failed file splits that left a whole set" if joined else
               "failed file splits that left a set that does not join"] += 1


def run_split(folder, argv, stream, strace=None, data=None):
    full = (strace or []) + argv
    stdin = subprocess.PIPE if stream else subprocess.DEVNULL
    proc = subprocess.Popen(full, cwd=folder, stdin=stdin, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    if stream:
        try:
            proc.stdin.write(data)
            proc.stdin.close()
        except BrokenPipeError:
            pass
    return proc.wait()


def calls_made(args, stream, names):
    folder = new_trial()
    if not stream:
        with open(os.path.join(folder, "a.bin"), "wb") as f:
            f.write(SOURCE)
    log = os.path.join(folder, "trace.log")
    run_split(folder, argv_of(args, stream), stream,
              ["strace", "-f", "-qq", "-o", log, "-e", "trace=" + names], SOURCE)
    made = {}
    with open(log) as f:
        for line in f:
            m = re.match(r"\d+\s+(\w+)\(", line)
            if m:
                made[m.group(1)] = made.get(m.group(1), 0) + 1
    shutil.rmtree(folder)
    return made


for case, args, stream in CASES:
    for injection, (names, action) in INJECTIONS.items():
        if injection == "source ends early" and stream:
            continue  # a stream that ends early is swept below
        made = calls_made(args, stream, names)
        for call, total in sorted(made.items()):
            points = list(range(1, total + 1))
            if len(points) > MAX_POINTS:
                points = sorted(rng.sample(points, MAX_POINTS))
            for when in points:
                folder = new_trial()
                if not stream:
                    with open(os.path.join(folder, "a.bin"), "wb") as f:
                        f.write(SOURCE)
                strace = ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + call,
                          "-e", f"inject={call}:{action}:when={when}"]
                status = run_split(folder, argv_of(args, stream), stream, strace, SOURCE)
                judge(f"{case}, {injection} at {call} #{when}", folder, status,
                      {sha(SOURCE)}, stream or "recovery" in case)
                shutil.rmtree(folder)

# A source that grows while it is split: what was measured, or all of it.
for case, args, stream in CASES:
    if stream:
        continue
    for _ in range(8):
        folder = new_trial()
        path = os.path.join(folder, "a.bin")
        with open(path, "wb") as f:
            f.write(SOURCE)
        extra = text_source(500_000)
        def grow():
            time.sleep(rng.random() * 0.05)
            with open(path, "ab") as f:
                f.write(extra)
        grower = threading.Thread(target=grow)
        grower.start()
        status = run_split(folder, argv_of(args, False), False)
        grower.join()
        judge(f"{case}, source grows", folder, status, {sha(SOURCE), sha(SOURCE + extra)}, True)
        shutil.rmtree(folder)

# A stream that ends early: the pieces give back what it gave.
for _ in range(12):
    folder = new_trial()
    given = SOURCE[:rng.randrange(0, len(SOURCE))]
    status = run_split(folder, argv_of(["-s", "256K"], True), True, None, given)
    judge("stream that ends early", folder, status, {sha(given)}, True)
    shutil.rmtree(folder)

print(f"failure sweep (seed {SEED}):")
for name, value in counts.items():
    print(f"  {name}: {value}")
for line in failures:
    print("FAIL:", line)
sys.exit(1 if failures else 0)
PY
