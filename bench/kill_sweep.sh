#!/usr/bin/env bash
# Fault sweeps of kelvora-cli on small files: runs killed with SIGKILL at random times and at
# every write, rename, link, unlink, sync and close, and sets with recovery parts damaged in many
# ways before a repair. After each trial it checks the promise: no join, verify or repair reports
# success with wrong bytes, the source is never damaged, an existing output is the old file or
# the new one (whole, with its mode), a refused repair changes nothing, nothing outside the set's
# folder is written, and no `.kelvora-*` is left (the scratch folder is on a file system with
# O_TMPFILE). Prints the counts and every failure; exits 1 on any failure.
#
#   bash bench/kill_sweep.sh          builds kelvora-cli (Release) in build-bench, then sweeps
#   KELVORA_CLI=path/to/kelvora-cli bash bench/kill_sweep.sh
#
# Needs python3 and strace (installed with apt-get when missing). SWEEP_SEED repeats a run;
# SWEEP_POINTS caps the writes, opens, closes and writebacks killed at per case (80; every rename,
# link, unlink, sync and fallocate is kept), SWEEP_RANDOM sets the random-time kills per
# case (10), SWEEP_REPAIR the trials per kind of damage and set (6). The data goes to a scratch
# directory in the repository (BENCH_DIR overrides), removed at the end. One run after another,
# never two at once: a full sweep (about 600 trials) takes under two minutes of CPU time.
set -euo pipefail
cd "$(dirname "$0")/.."

sweep=kill_sweep
source bench/sweep_setup.sh

python3 - "$cli" "$work" << 'PY'
import hashlib
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import time

CLI, WORK = sys.argv[1], sys.argv[2]
SEED = int(os.environ.get("SWEEP_SEED", str(time.time_ns() % 2**31)))
MAX_POINTS = int(os.environ.get("SWEEP_POINTS", "80"))
RANDOM_KILLS = int(os.environ.get("SWEEP_RANDOM", "10"))
REPAIR_TRIALS = int(os.environ.get("SWEEP_REPAIR", "6"))
rng = random.Random(SEED)

# The calls a run is killed at. openat counts only when it opens for writing, close only after
# the thread made one of the others (the loader's opens and closes are not worth a run each).
TRACED = ("write,pwrite64,writev,pwritev,pwritev2,copy_file_range,sendfile,fallocate,ftruncate,"
          "rename,renameat,renameat2,link,linkat,unlink,unlinkat,fsync,fdatasync,sync_file_range,"
          "fchmod,fchmodat,openat,close")
WRITE_OPEN = re.compile(r"O_WRONLY|O_RDWR|O_CREAT|O_TMPFILE")

counts = {"trials": 0, "kill points": 0, "killed": 0, "ran to the end": 0, "random-time kills": 0,
          "named temporaries a kill left": 0,
          "repair trials": 0, "repairs done": 0, "repairs refused": 0}
failures = []
trial_no = 0


def fail(case, what):
    failures.append(f"{case}: {what}")


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def run(argv, cwd, stdin=None, stdout=None):
    return subprocess.run(argv, cwd=cwd, stdin=stdin if stdin is not None else subprocess.DEVNULL,
                          stdout=stdout if stdout is not None else subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode


def cli(args, cwd, **kw):
    return run([CLI, "-q"] + args, cwd, **kw)


def snapshot(folder):
    """Every name in folder: its kind and content (or link target) and mode."""
    out = {}
    if not os.path.isdir(folder):
        return out
    for name in sorted(os.listdir(folder)):
        p = os.path.join(folder, name)
        st = os.lstat(p)
        if os.path.islink(p):
            out[name] = ("link", os.readlink(p))
        else:
            out[name] = ("file", digest(p), st.st_mode & 0o7777)
    return out


def leftovers(root):
    found = []
    for dirpath, _, names in os.walk(root):
        found += [os.path.join(dirpath, n) for n in names if n.startswith(".kelvora-")]
    return found


def new_trial():
    global trial_no
    trial_no += 1
    d = os.path.join(WORK, f"t{trial_no}")
    os.makedirs(os.path.join(d, "set"))
    os.makedirs(os.path.join(d, "outside"))
    return d


def random_bytes(n):
    return rng.randbytes(n)


# ---------------------------------------------------------------- the data and pristine sets

DATA = os.path.join(WORK, "data")
os.makedirs(DATA)


def make_source(name, size):
    p = os.path.join(DATA, name)
    with open(p, "wb") as f:
        f.write(random_bytes(size))
    return p


def make_set(name, source, args):
    """A pristine set made by the CLI, untraced, in DATA/name/."""
    folder = os.path.join(DATA, name)
    os.makedirs(folder)
    rc = cli(["split", source] + args, folder)
    if rc != 0:
        sys.exit(f"making the set {name} failed ({rc})")
    return folder


def copy_set(template, dest):
    for n in os.listdir(template):
        shutil.copy2(os.path.join(template, n), os.path.join(dest, n))


SIZES = {"small": (20000, 30000, "4K"), "large": (3000000, 4000000, "64K")}
sources = {}
for label, (new_size, old_size, part) in SIZES.items():
    sources[label] = {"new": make_source(f"new-{label}", new_size),
                      "old": make_source(f"old-{label}", old_size), "part": part}
    s = sources[label]
    s["hash_new"], s["hash_old"] = digest(s["new"]), digest(s["old"])
    s["checked"] = make_set(f"checked-{label}", s["new"], ["-s", part, "-o", "a.dlv"])
    s["plain"] = make_set(f"plain-{label}", s["new"], ["-s", part, "-o", "a.dlv", "--no-checksum"])
    s["recovery"] = make_set(f"recovery-{label}", s["new"], ["-s", part, "-o", "a.dlv", "--recovery", "2"])
    s["old_recovery"] = make_set(f"oldrecovery-{label}", s["old"], ["-s", part, "-o", "a.dlv", "--recovery", "2"])


def damage_for_repair(folder):
    """The damage the killed repairs start from: one part removed, one byte of another flipped."""
    os.remove(os.path.join(folder, "a.d02"))
    flip(os.path.join(folder, "a.d01"), 1)


def flip(path, n):
    with open(path, "r+b") as f:
        size = os.fstat(f.fileno()).st_size
        for _ in range(n):
            at = rng.randrange(size)
            f.seek(at)
            b = f.read(1)[0]
            f.seek(at)
            f.write(bytes([b ^ (1 + rng.randrange(255))]))


# ---------------------------------------------------------------- the cases killed

class Case:
    """One command to kill. prepare() lays the trial out; check() judges what a kill left."""

    def __init__(self, name, label, argv, prepare, kind, head="a.dlv", accept=("new",), pipe=False,
                 stdout=None):
        self.name, self.label, self.argv, self.prepare_fn = name, label, argv, prepare
        self.kind, self.head, self.accept, self.pipe, self.stdout = kind, head, accept, pipe, stdout
        self.src = sources[label]

    def prepare(self, d):
        self.prepare_fn(self, d)
        self.before = snapshot(os.path.join(d, "set"))
        self.before_outside = snapshot(os.path.join(d, "outside"))

    def popen(self, d, prefix):
        stdin, feeder = None, None
        if self.pipe:
            feeder = subprocess.Popen(["cat", self.src["new"]], stdout=subprocess.PIPE,
                                      stderr=subprocess.DEVNULL)
            stdin = feeder.stdout
        out = open(os.path.join(d, self.stdout), "wb") if self.stdout else subprocess.DEVNULL
        p = subprocess.Popen(prefix + [CLI, "-q"] + self.argv, cwd=os.path.join(d, "set"),
                             stdin=stdin if stdin else subprocess.DEVNULL, stdout=out,
                             stderr=subprocess.DEVNULL)
        if feeder:
            feeder.stdout.close()
        return p, feeder, out

    def finish(self, p, feeder, out):
        rc = p.wait()
        if feeder:
            feeder.wait()
        if out is not subprocess.DEVNULL:
            out.close()
        return rc

    def good(self, h):
        return h in [self.src["hash_" + a] for a in self.accept]

    def check(self, d, rc, killed):
        case = f"{self.name} ({self.label})"
        setdir = os.path.join(d, "set")
        for which in ("new", "old"):
            if digest(self.src[which]) != self.src["hash_" + which]:
                fail(case, f"the source {which} was changed")
        # A kill between linking the finished file under a temporary name and the rename leaves
        # that name; the next run in the folder must take it away.
        counts["named temporaries a kill left"] += len(leftovers(d))
        if snapshot(os.path.join(d, "outside")) != self.before_outside:
            fail(case, "a file outside the set's folder changed")
        if not killed and rc != 0:
            fail(case, f"an unkilled run exited {rc}")
        getattr(self, "check_" + self.kind)(case, d, setdir, rc, killed)
        for p in leftovers(d):
            fail(case, f"{os.path.relpath(p, d)} is still there after the next runs")

    def joined_ok(self, case, d, setdir, what, join_args=()):
        out = os.path.join(d, f"check{len(os.listdir(d))}")
        rc = cli(["join", self.head, "-o", out] + list(join_args), setdir)
        if rc == 0 and not self.good(digest(out)):
            fail(case, f"{what}: join exited 0 with wrong bytes")
        return rc

    def check_split(self, case, d, setdir, rc, killed):
        rc_verify = cli(["verify", self.head], setdir)
        rc_join = self.joined_ok(case, d, setdir, "after the kill")
        if rc_verify == 0 and rc_join != 0:
            fail(case, "verify exited 0 but join refused the set")
        if not killed and rc_join != 0:
            fail(case, "the set an unkilled split wrote does not join")
        if cli(["repair", self.head], setdir) == 0:
            if self.joined_ok(case, d, setdir, "after repair") != 0:
                fail(case, "repair exited 0 but join refused the set")

    def check_join(self, case, d, setdir, rc, killed):
        if snapshot(setdir) != self.before:
            fail(case, "a join changed the set")
        self.check_output(case, d, rc, killed)
        self.joined_ok(case, d, setdir, "a join after the kill")

    def check_output(self, case, d, rc, killed):
        out = os.path.join(d, "out.bin")
        if self.stdout:
            data = open(out, "rb").read()
            whole = open(self.src["new"], "rb").read()
            if not whole.startswith(data):
                fail(case, "streamed bytes that are not the file's")
            if rc == 0 and data != whole:
                fail(case, "the streamed join exited 0 short")
            return
        if os.path.lexists(out):
            h = digest(out)
            old_exists = self.prepare_fn is prep_existing_output
            if h == self.src["hash_new"]:
                if old_exists and os.stat(out).st_mode & 0o7777 != 0o600:
                    fail(case, f"the replaced output has mode {oct(os.stat(out).st_mode & 0o7777)}")
            elif not (old_exists and h == self.src["hash_old"]):
                fail(case, "the output is neither the old file nor the new one")
            if rc == 0 and h != self.src["hash_new"]:
                fail(case, "join exited 0 but the output is not the new file")
        elif rc == 0:
            fail(case, "join exited 0 without an output")

    def check_repair(self, case, d, setdir, rc, killed):
        pristine = snapshot(self.src["recovery"])
        now = snapshot(setdir)
        for name in set(now) | set(self.before):
            if name.startswith(".kelvora-"):
                continue
            if now.get(name) not in (self.before.get(name), pristine.get(name)):
                fail(case, f"{name} is neither as it was nor the original")
        if self.argv[0] == "join":
            self.check_output(case, d, rc, killed)
        rc_join = self.joined_ok(case, d, setdir, "after the kill")
        if cli(["repair", "a.sha256"], setdir) == 0:
            if self.joined_ok(case, d, setdir, "after a second repair") != 0:
                fail(case, "repair exited 0 but join refused the set")
        if not killed and rc_join != 0:
            fail(case, "the set an unkilled repair left does not join")


def prep_none(case, d):
    pass


def prep_set(which):
    def prep(case, d):
        copy_set(case.src[which], os.path.join(d, "set"))
    return prep


def prep_source(case, d):
    shutil.copy2(case.src["new"], os.path.join(d, "set", "src.bin"))


def prep_over_old(case, d):
    prep_source(case, d)
    copy_set(case.src["old_recovery"], os.path.join(d, "set"))


def prep_existing_output(case, d):
    copy_set(case.src["checked"], os.path.join(d, "set"))
    out = os.path.join(d, "out.bin")
    shutil.copy2(case.src["old"], out)
    os.chmod(out, 0o600)


def prep_damaged(case, d):
    copy_set(case.src["recovery"], os.path.join(d, "set"))
    damage_for_repair(os.path.join(d, "set"))


def cases(label):
    part = SIZES[label][2]
    src_args = ["src.bin", "-s", part, "-o", "a.dlv"]
    out = ["-o", "../out.bin"]
    return [
        Case("split plain", label, ["split"] + src_args + ["--no-checksum"], prep_source, "split"),
        Case("split checked", label, ["split"] + src_args, prep_source, "split"),
        Case("split --recovery 2", label, ["split"] + src_args + ["--recovery", "2"], prep_source, "split"),
        Case("split --pieces", label, ["split", "src.bin", "-s", part, "-o", "p.bin", "--pieces"],
             prep_source, "split", head="p.bin.001"),
        Case("split - (pipe)", label, ["split", "-", "-s", part, "-o", "p.bin"], prep_none, "split",
             head="p.bin.001", pipe=True),
        Case("split -f --no-checksum over a set with recovery parts", label,
             ["split"] + src_args + ["--no-checksum", "-f"], prep_over_old, "split", accept=("new", "old")),
        Case("split -f --recovery 2 over a larger set", label,
             ["split"] + src_args + ["--recovery", "2", "-f"], prep_over_old, "split", accept=("new", "old")),
        Case("join to a new name", label, ["join", "a.dlv"] + out, prep_set("checked"), "join"),
        Case("join unchecked set", label, ["join", "a.dlv"] + out, prep_set("plain"), "join"),
        Case("join -f over a 0600 file", label, ["join", "a.dlv", "-f"] + out, prep_existing_output, "join"),
        Case("join -o -", label, ["join", "a.dlv", "-o", "-"], prep_set("checked"), "join",
             stdout="out.bin"),
        Case("repair", label, ["repair", "a.sha256"], prep_damaged, "repair"),
        Case("join --repair", label, ["join", "a.dlv", "--repair"] + out, prep_damaged, "repair"),
    ]


def kill_points(case):
    """(call, n): the n-th such call of a thread, for each call worth a kill, from one traced run."""
    d = new_trial()
    case.prepare(d)
    logs = os.path.join(d, "trace")
    p, feeder, out = case.popen(d, ["strace", "-ff", "-qq", "-o", logs, "-e", "trace=" + TRACED])
    case.finish(p, feeder, out)
    points = set()
    for name in os.listdir(d):
        if not name.startswith("trace."):
            continue
        seen, acted = {}, False
        for line in open(os.path.join(d, name), errors="replace"):
            m = re.match(r"(\w+)\((.*)", line)
            if not m:
                continue
            call = m.group(1)
            seen[call] = seen.get(call, 0) + 1
            if call == "openat" and not WRITE_OPEN.search(m.group(2)):
                continue
            if call == "close" and not acted:
                continue
            acted = acted or call != "close"
            points.add((call, seen[call]))
    shutil.rmtree(d)
    points = sorted(points)
    if len(points) > MAX_POINTS:
        keep = [pt for pt in points if pt[0] not in ("write", "close", "openat", "sync_file_range")]
        rest = [pt for pt in points if pt not in keep]
        step = len(rest) / max(1, MAX_POINTS - len(keep))
        points = keep + [rest[int(i * step)] for i in range(max(0, MAX_POINTS - len(keep)))]
    return points


def killed_trial(case, prefix, counter, where, delay=None):
    """One run of the case, killed by strace (prefix) or after `delay` seconds, then checked."""
    d = new_trial()
    case.prepare(d)
    p, feeder, out = case.popen(d, prefix)
    if delay is not None:
        time.sleep(delay)
        p.send_signal(signal.SIGKILL)
    rc = case.finish(p, feeder, out)
    killed = rc in (-9, 137)
    counts["trials"] += 1
    counts[counter] += 1
    counts["killed" if killed else "ran to the end"] += 1
    before = len(failures)
    case.check(d, rc, killed)
    for i in range(before, len(failures)):
        failures[i] += f" [{where}]"
    shutil.rmtree(d)


def sweep_points(case):
    for call, n in kill_points(case):
        killed_trial(case, ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + call,
                            "-e", f"inject={call}:signal=KILL:when={n}"],
                     "kill points", f"killed at {call} #{n}")


def sweep_random(case):
    d = new_trial()
    case.prepare(d)
    start = time.monotonic()
    case.finish(*case.popen(d, []))
    took = time.monotonic() - start
    shutil.rmtree(d)
    for _ in range(RANDOM_KILLS):
        delay = rng.uniform(0, took * 1.1)
        killed_trial(case, [], "random-time kills",
                     f"killed after {delay * 1000:.1f} ms of {took * 1000:.1f}", delay)


# ---------------------------------------------------------------- the repair sweep

def files_of(folder):
    return sorted(os.listdir(folder))


def data_files(folder, sums):
    return [n for n in files_of(folder) if n != sums and ".r" not in n[-4:]]


def recovery_files(folder):
    return [n for n in files_of(folder) if re.search(r"\.r\d\d$", n)]


def damage_kinds():
    """name -> function(set folder, outside folder, template info) that damages a fresh copy."""
    def pick(ctx, k=1):
        return rng.sample(ctx["data"], k)

    def flip_in(k):
        def f(s, o, ctx):
            for n in pick(ctx, k):
                flip(os.path.join(s, n), rng.choice([1, 1, 3, 50]))
        return f

    def truncate(s, o, ctx, to=None):
        n = pick(ctx)[0]
        p = os.path.join(s, n)
        os.truncate(p, rng.randrange(os.path.getsize(p)) if to is None else to)

    def extend(s, o, ctx, last=False):
        n = ctx["data"][-1] if last else pick(ctx)[0]
        with open(os.path.join(s, n), "ab") as f:
            f.write(random_bytes(rng.randint(1, 6000)))

    def remove(k):
        def f(s, o, ctx):
            for n in pick(ctx, k):
                os.remove(os.path.join(s, n))
        return f

    def swap(s, o, ctx):
        a, b = pick(ctx, 2)
        os.rename(os.path.join(s, a), os.path.join(s, "tmp-swap"))
        os.rename(os.path.join(s, b), os.path.join(s, a))
        os.rename(os.path.join(s, "tmp-swap"), os.path.join(s, b))

    def link_to(target_kind):
        def f(s, o, ctx):
            n = pick(ctx)[0]
            p = os.path.join(s, n)
            if target_kind == "good copy":
                shutil.copy2(p, os.path.join(o, "copy.bin"))
                target = "../outside/copy.bin"
            elif target_kind == "other file":
                target = "../outside/notes.txt"
            else:
                target = "../outside/planted.sh"
            os.remove(p)
            os.symlink(target, p)
        return f

    def hard_link(s, o, ctx):
        a, b = pick(ctx, 2)
        os.remove(os.path.join(s, b))
        os.link(os.path.join(s, a), os.path.join(s, b))

    def recovery_random(s, o, ctx):
        p = os.path.join(s, rng.choice(ctx["recovery"]))
        size = os.path.getsize(p)
        with open(p, "wb") as f:
            f.write(random_bytes(size))

    def recovery_other(s, o, ctx):
        n = rng.choice(ctx["recovery"])
        shutil.copy2(os.path.join(ctx["other"], n), os.path.join(s, n))

    def sums(action):
        def f(s, o, ctx):
            p = os.path.join(s, ctx["sums"])
            if action == "zero":
                size = os.path.getsize(p)
                with open(p, "wb") as fh:
                    fh.write(bytes(size))
            elif action == "empty":
                os.truncate(p, 0)
            elif action == "flip":
                flip(p, 1)
            elif action == "remove":
                os.remove(p)
            elif action == "edit hash":
                text = open(p).read().splitlines(keepends=True)
                rows = [i for i, t in enumerate(text) if re.match(r"[0-9a-f]{64}  ", t)]
                i = rng.choice(rows)
                text[i] = hashlib.sha256(random_bytes(8)).hexdigest() + text[i][64:]
                open(p, "w").write("".join(text))
        return f

    def both(*fs):
        def f(s, o, ctx):
            for g in fs:
                g(s, o, ctx)
        return f

    def head_header(s, o, ctx):
        p = os.path.join(s, ctx["data"][0])
        with open(p, "r+b") as f:
            at = rng.randrange(9)
            f.seek(at)
            b = f.read(1)[0]
            f.seek(at)
            f.write(bytes([b ^ 0x20]))

    return {
        "flip bytes in 1 file": flip_in(1),
        "flip bytes in 2 files": flip_in(2),
        "flip bytes in 3 files (beyond repair)": flip_in(3),
        "flip a header byte": head_header,
        "truncate a file": truncate,
        "truncate a file to 0": lambda s, o, c: truncate(s, o, c, 0),
        "extend a file": extend,
        "extend the last part": lambda s, o, c: extend(s, o, c, True),
        "remove 1 file": remove(1),
        "remove 2 files": remove(2),
        "remove 3 files (beyond repair)": remove(3),
        "swap two files": swap,
        "symlink to a good copy outside": link_to("good copy"),
        "symlink to another file outside": link_to("other file"),
        "dangling symlink outside": link_to("dangling"),
        "hard link to another part": hard_link,
        "replace a recovery part by noise": recovery_random,
        "replace a recovery part by another set's": recovery_other,
        "recovery part from another set and a flipped part": both(recovery_other, flip_in(1)),
        "zero the checksum file": sums("zero"),
        "empty the checksum file": sums("empty"),
        "flip a byte of the checksum file": sums("flip"),
        "change a hash in the checksum file": sums("edit hash"),
        "remove the checksum file": sums("remove"),
        "zero the checksum file and flip a part": both(sums("zero"), flip_in(1)),
        "remove the checksum file and flip a part": both(sums("remove"), flip_in(1)),
        "remove the checksum file and a part": both(sums("remove"), remove(1)),
    }


def repair_templates():
    out = []
    src = make_source("repair-dlv", 26000)
    other = make_source("repair-dlv-other", 26000)
    t = make_set("repair-dlv-set", src, ["-s", "4K", "-o", "a.dlv", "--recovery", "2"])
    o = make_set("repair-dlv-other-set", other, ["-s", "4K", "-o", "a.dlv", "--recovery", "2"])
    out.append({"name": ".dlv set", "set": t, "other": o, "hash": digest(src), "sums": "a.sha256",
                "head": "a.dlv"})
    src = make_source("repair-pieces", 24576)
    other = make_source("repair-pieces-other", 24576)
    t = make_set("repair-pieces-set", src, ["-s", "4K", "-o", "p.bin", "--pieces", "--recovery", "2"])
    o = make_set("repair-pieces-other-set", other, ["-s", "4K", "-o", "p.bin", "--pieces", "--recovery", "2"])
    out.append({"name": "numbered pieces", "set": t, "other": o, "hash": digest(src),
                "sums": "p.bin.sha256", "head": "p.bin.001"})
    for ctx in out:
        ctx["data"] = data_files(ctx["set"], ctx["sums"])
        ctx["recovery"] = recovery_files(ctx["set"])
    return out


def repair_trial(ctx, kind, damage, via_join):
    case = f"repair sweep, {ctx['name']}, {kind}" + (", join --repair" if via_join else "")
    d = new_trial()
    s, o = os.path.join(d, "set"), os.path.join(d, "outside")
    copy_set(ctx["set"], s)
    with open(os.path.join(o, "notes.txt"), "w") as f:
        f.write("a file of someone's that no repair may touch\n")
    damage(s, o, ctx)
    before, before_outside = snapshot(s), snapshot(o)
    pristine = snapshot(ctx["set"])
    sums_kept = before.get(ctx["sums"]) == pristine[ctx["sums"]]
    counts["repair trials"] += 1

    def joined(tag, args=()):
        out = os.path.join(d, f"joined-{tag}")
        rc = cli(["join", ctx["head"], "-o", out] + list(args), s)
        good = rc == 0 and os.path.isfile(out) and digest(out) == ctx["hash"]
        return rc, good

    if via_join:
        rc, good = joined("repair", ["--repair"])
        if rc == 0 and not good:
            fail(case, "join --repair exited 0 with wrong bytes")
        counts["repairs done" if rc == 0 else "repairs refused"] += 1
    else:
        rc_verify = cli(["verify", ctx["head"]], s)
        if rc_verify == 0:
            rc, good = joined("after-verify")
            if not good:
                fail(case, "verify exited 0 but the set does not join to the original")
        by = rng.choice([ctx["head"], ctx["sums"], rng.choice(ctx["data"] + ctx["recovery"])])
        rc = cli(["repair", by], s)
        counts["repairs done" if rc == 0 else "repairs refused"] += 1
        if rc == 0:
            rc_join, good = joined("after-repair")
            if not good:
                fail(case, f"repair {by} exited 0 but join gives {'wrong bytes' if rc_join == 0 else 'a refusal'}")
            now = snapshot(s)
            for name, state in before.items():
                if state == pristine.get(name) and now.get(name) != state:
                    fail(case, f"repair rewrote the intact {name}")
        else:
            if snapshot(s) != before:
                changed = sorted(n for n in set(before) | set(snapshot(s)) if before.get(n) != snapshot(s).get(n))
                fail(case, f"repair {by} refused (exit {rc}) but changed {', '.join(changed)}")
            if sums_kept or ctx["sums"] in before:
                rc_join, good = joined("refused")
                if rc_join == 0 and not good:
                    fail(case, "join exited 0 with wrong bytes after a refused repair")
    if snapshot(o) != before_outside:
        fail(case, "a file outside the set's folder was written or created")
    for p in leftovers(d):
        fail(case, f"left {os.path.relpath(p, d)}")
    shutil.rmtree(d)


# ---------------------------------------------------------------- the run

started = time.monotonic()
print(f"kelvora-cli: {CLI}\nseed: {SEED} (SWEEP_SEED repeats it)")
for case in cases("small"):
    n0, f0 = counts["kill points"], len(failures)
    sweep_points(case)
    print(f"  kill points  {case.name:55} {counts['kill points'] - n0:4} points, {len(failures) - f0} failures",
          flush=True)
for case in cases("large"):
    n0, f0 = counts["random-time kills"], len(failures)
    sweep_random(case)
    print(f"  random kills {case.name:55} {counts['random-time kills'] - n0:4} kills,  {len(failures) - f0} failures",
          flush=True)
kinds = damage_kinds()
for ctx in repair_templates():
    for kind, damage in kinds.items():
        f0 = len(failures)
        for i in range(REPAIR_TRIALS):
            repair_trial(ctx, kind, damage, via_join=(i % 3 == 2))
        if len(failures) > f0:
            print(f"  repair sweep {ctx['name']}, {kind}: {len(failures) - f0} failures", flush=True)
    print(f"  repair sweep {ctx['name']}: {len(kinds)} kinds of damage x {REPAIR_TRIALS}", flush=True)

print(f"\n{time.monotonic() - started:.0f} s")
for k, v in counts.items():
    print(f"{k:20} {v}")
print(f"{'failures':20} {len(failures)}")
# One line for each kind of failure, with the first points that showed it.
kinds_seen = {}
for f in failures:
    what, _, where = f.partition(" [")
    kinds_seen.setdefault(what, []).append("[" + where if where else "")
for what, where in kinds_seen.items():
    shown = " ".join(w for w in where[:4] if w)
    more = f" and {len(where) - 4} more" if len(where) > 4 else ""
    print(f"  FAIL x{len(where)} {what} {shown}{more}")
sys.exit(1 if failures else 0)
PY
