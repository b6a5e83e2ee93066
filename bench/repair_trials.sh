#!/usr/bin/env bash
# Randomised repair trials of kelvora-cli on small real sets: each trial splits a file (a part set
# or numbered pieces, with recovery parts), damages it at random (bytes flipped, files cut or
# removed, the checksum file removed or edited, recovery parts taken from another split of the
# same name, links at names of the set), runs `repair` or `join --repair`, and checks:
#   - nothing outside the set's folder changes, and no name but the set's own is created;
#   - a repair that fails changes nothing;
#   - exit 0 means `verify` then passes and `join` rebuilds the original bytes.
# Prints the counts and every failure; exits 1 on any failure.
#
#   bash bench/repair_trials.sh                 builds kelvora-cli (Release) in build-bench
#   KELVORA_CLI=path/to/kelvora-cli TRIALS=500 TRIAL_SEED=1 bash bench/repair_trials.sh
# TRIAL_KEEP=DIR copies the folder of each failed trial, as it was before the command, to DIR.
set -euo pipefail
cd "$(dirname "$0")/.."

sweep=repair_trials
sweep_strace=no
source bench/sweep_setup.sh

python3 - "$cli" "$work" << 'PY'
import hashlib, os, random, shutil, subprocess, sys, time

CLI, WORK = sys.argv[1], sys.argv[2]
SEED = int(os.environ.get("TRIAL_SEED", str(time.time_ns() % 2**31)))
TRIALS = int(os.environ.get("TRIALS", "200"))
rng = random.Random(SEED)
counts = {"trials": 0, "repaired": 0, "refused": 0}
failures = []


def run(*args):
    return subprocess.run([CLI, *args], capture_output=True, timeout=120)


def snapshot(folder):
    state = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            rel = os.path.relpath(path, folder)
            if os.path.islink(path):
                state[rel] = "link:" + os.readlink(path)
            elif os.path.isfile(path):
                with open(path, "rb") as f:
                    state[rel] = hashlib.sha256(f.read()).hexdigest()
            else:
                state[rel] = "dir"
    return state


def damage(folder, other, names):
    # Recovery parts of another split are taken only while the checksum file stays whole: without
    # it their record stands in, and a record that is whole and fits the set cannot be told from
    # the set's own.
    kinds = rng.choice([["flip", "cut", "remove", "link", "foreign"],
                        ["flip", "cut", "remove", "link", "sums", "nosums"]])
    for _ in range(rng.randint(1, 3)):
        kind = rng.choice(kinds)
        name = rng.choice(names)
        path = os.path.join(folder, name)
        if kind == "flip" and os.path.isfile(path) and os.path.getsize(path) > 0:
            with open(path, "r+b") as f:
                at = rng.randrange(os.path.getsize(path))
                f.seek(at)
                byte = f.read(1)
                f.seek(at)
                f.write(bytes([byte[0] ^ 0xFF]))
        elif kind == "cut" and os.path.isfile(path):
            os.truncate(path, rng.randrange(os.path.getsize(path) + 1))
        elif kind == "remove" and os.path.lexists(path) and not (
                "foreign" in kinds and path.endswith("sha256")):
            os.remove(path)
        elif kind in ("sums", "nosums"):
            sums = [n for n in names if n.endswith("sha256")][0]
            target = os.path.join(folder, sums)
            if kind == "nosums" and os.path.lexists(target):
                os.remove(target)
            elif os.path.isfile(target):
                text = bytearray(open(target, "rb").read())
                if text:
                    text[rng.randrange(len(text))] ^= 0x01
                    open(target, "wb").write(text)
        elif kind == "foreign":
            taken = [n for n in os.listdir(other) if ".r" in n]
            if taken:
                pick = rng.choice(taken)
                shutil.copyfile(os.path.join(other, pick), os.path.join(folder, pick))
        elif kind == "link":
            if os.path.lexists(path):
                os.remove(path)
            os.symlink("../outside/victim", path)


for trial in range(TRIALS):
    counts["trials"] += 1
    base = os.path.join(WORK, f"t{trial}")
    folder, other, outside = (os.path.join(base, d) for d in ("set", "other", "outside"))
    for d in (folder, other, outside):
        os.makedirs(d)
    with open(os.path.join(outside, "victim"), "wb") as f:
        f.write(b"the user's own file\n")
    size = rng.randint(9 * 1024, 80 * 1024)
    original = rng.randbytes(size)
    pieces = rng.random() < 0.4
    layout = ["--pieces"] if pieces else []
    for d, data in ((folder, original), (other, rng.randbytes(size))):
        with open(os.path.join(d, "f.bin"), "wb") as f:
            f.write(data)
        r = run("split", os.path.join(d, "f.bin"), "-s", "8", "--recovery", str(rng.randint(1, 3)),
                "-q", *layout)
        if r.returncode != 0:
            failures.append(f"seed {SEED} trial {trial}: split failed: {r.stderr!r}")
    os.remove(os.path.join(folder, "f.bin"))
    names = sorted(os.listdir(folder))
    damage(folder, other, names)
    damaged_names = set(os.listdir(folder))
    before_outside = snapshot(outside)
    before_set = snapshot(folder)
    kept = os.environ.get("TRIAL_KEEP")
    if kept:
        shutil.copytree(base, os.path.join(base + "-before"), symlinks=True)
    given = os.path.join(folder, rng.choice([n for n in names if n.endswith(("001", "dlv", "sha256"))]))
    via_join = rng.random() < 0.5
    out = os.path.join(base, "joined")
    r = run("join", "--repair", given, "-o", out) if via_join else run("repair", given)
    case = f"seed {SEED} trial {trial} ({'join --repair' if via_join else 'repair'} {os.path.basename(given)})"
    if snapshot(outside) != before_outside:
        failures.append(f"{case}: a file outside the set's folder changed")
    created = set(os.listdir(folder)) - set(names) - damaged_names
    if created:
        failures.append(f"{case}: names created that are not the set's: {sorted(created)}")
    if r.returncode == 0:
        counts["repaired"] += 1
        if not via_join:
            v = run("verify", given)
            if v.returncode != 0:
                failures.append(f"{case}: repair exited 0 but verify fails: {v.stdout!r}")
            j = run("join", given, "-o", out)
            if j.returncode != 0:
                failures.append(f"{case}: repair exited 0 but join fails: {j.stderr!r}")
        if os.path.exists(out) and open(out, "rb").read() != original:
            failures.append(f"{case}: exit 0 with wrong bytes")
    else:
        counts["refused"] += 1
        if not via_join and snapshot(folder) != before_set:
            failures.append(f"{case}: a repair that failed changed the set")
        if os.path.exists(out) and open(out, "rb").read() != original:
            failures.append(f"{case}: a failed join --repair left wrong bytes")
    if kept and any(f"trial {trial} " in line for line in failures):
        shutil.copytree(base + "-before", os.path.join(kept, f"seed{SEED}-t{trial}"), symlinks=True)
    if kept:
        shutil.rmtree(base + "-before")
    shutil.rmtree(base)

print(f"repair trials (seed {SEED}):", ", ".join(f"{v} {k}" for k, v in counts.items()))
for line in failures:
    print("FAIL", line)
sys.exit(1 if failures else 0)
PY
