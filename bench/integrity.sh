#!/usr/bin/env bash
# Times kelvora-cli's recovery against par2 on the same data, in interleaved pairs:
#   100 MB in 100 parts with 10% recovery: create (kelvora: split --recovery 10%, the set with
#   its checksum file and recovery parts; par2: create -r10 over the same 100 parts), verify, and
#   the repair of 5 lost parts;
#   1 GiB in 100 parts, kelvora alone: the default split, split --recovery 10%, verify, repair.
# Prints the median and min-max of each time and of each ratio, and the peak RSS of kelvora's
# runs.
#
#   bash bench/integrity.sh            builds kelvora-cli (Release) in build-bench, then measures
#   KELVORA_CLI=path/to/kelvora-cli bash bench/integrity.sh
#   BENCH_RUNS=5 (pairs), BENCH_DIR=where the scratch folder goes, BENCH_GIB=0 skips the 1 GiB set
#
# Set-up: installs par2 (apt-get, as root or through sudo) when it is missing. Needs python3 and
# GNU time (/usr/bin/time). The data goes to a scratch folder, removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v par2 > /dev/null; then
  if [ "$(id -u)" = 0 ]; then
    apt-get install -y -q par2 > /dev/null
  else
    sudo apt-get install -y -q par2 > /dev/null
  fi
fi
for tool in par2 python3 /usr/bin/time; do
  command -v "$tool" > /dev/null || { echo "bench needs $tool" >&2; exit 1; }
done

cli=${KELVORA_CLI:-}
if [ -z "$cli" ]; then
  build=${BUILD_DIR:-build-bench}
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DKELVORA_BUILD_GUI=OFF > /dev/null
  cmake --build "$build" -j "$(nproc)" --target kelvora-cli > /dev/null
  cli=$build/cli/kelvora-cli
fi
cli=$(realpath "$cli")

# No '.' in the scratch folder's name: the set's names are cut at the path's first '.'.
work=$(mktemp -d "${BENCH_DIR:-$PWD}/bench-work-XXXXXX")
trap 'rm -rf "$work"' EXIT

KELVORA_CLI=$cli BENCH_WORK=$work python3 - <<'PY'
import os, shutil, statistics, subprocess, sys, time

cli = os.environ["KELVORA_CLI"]
work = os.environ["BENCH_WORK"]
runs = int(os.environ.get("BENCH_RUNS", "5"))
gib = os.environ.get("BENCH_GIB", "1") != "0"

def run(command, cwd):
    subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)

def timed(command, cwd):
    subprocess.run(["sync"], check=True)
    start = time.perf_counter()
    run(command, cwd)
    return time.perf_counter() - start

def peak_kib(command, cwd):
    out = os.path.join(work, "rss")
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", out] + command, cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return int(open(out).read().split()[-1])

def summary(values):
    return f"{statistics.median(values):.3f} ({min(values):.3f}-{max(values):.3f})"

def ratio_summary(ours, theirs):
    ratios = [a / b for a, b in zip(ours, theirs)]
    return f"{statistics.median(ratios):.3f} ({min(ratios):.3f}-{max(ratios):.3f})"

def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder

def make_source(path, size):
    with open(path, "wb") as out:
        left = size
        while left > 0:
            chunk = os.urandom(min(left, 1 << 24))
            out.write(chunk)
            left -= len(chunk)

def load():
    return open("/proc/loadavg").read().split()[0]

print(f"== machine: {os.cpu_count()} cores, load average {load()} at the start")

# 100 MB in 100 parts against par2.
source = os.path.join(work, "source")
make_source(source, 100 * 1000 * 1000)
lost = ["source.d05", "source.d20", "source.d50", "source.d75", "source.d99"]
times = {name: [] for name in ["k_create", "p_create", "k_verify", "p_verify", "k_repair",
                               "p_repair"]}
kdir = os.path.join(work, "kelvora")
pdir = os.path.join(work, "par2")
for _ in range(runs):
    fresh(kdir)
    fresh(pdir)
    # par2 protects the parts of the same split, without Kelvora's recovery parts.
    run([cli, "split", source, "--parts", "100", "-o", os.path.join(pdir, "source.dlv"),
         "--no-checksum", "-q"], work)
    parts = sorted(name for name in os.listdir(pdir))
    times["k_create"].append(timed([cli, "split", source, "--parts", "100", "--recovery", "10%",
                                    "-o", os.path.join(kdir, "source.dlv"), "-q"], work))
    times["p_create"].append(timed(["par2", "create", "-q", "-q", "-r10", "source.par2"] + parts,
                                   pdir))
    times["k_verify"].append(timed([cli, "verify", "source.sha256", "-q"], kdir))
    times["p_verify"].append(timed(["par2", "verify", "-q", "-q", "source.par2"], pdir))
    for name in lost:
        os.remove(os.path.join(kdir, name))
        os.remove(os.path.join(pdir, name))
    times["k_repair"].append(timed([cli, "repair", "source.sha256", "-q"], kdir))
    times["p_repair"].append(timed(["par2", "repair", "-q", "-q", "source.par2"], pdir))
    run([cli, "verify", "source.sha256", "-q"], kdir)
    run(["cmp", os.path.join(kdir, "source.d50"), os.path.join(pdir, "source.d50")], work)

print(f"== 100 MB in 100 parts, 10% recovery; {runs} interleaved pairs; seconds, median (min-max)")
for what, ours, theirs, target in [("create", "k_create", "p_create", 0.07),
                                   ("verify", "k_verify", "p_verify", 0.3),
                                   ("repair 5 lost", "k_repair", "p_repair", 0.07)]:
    print(f"   {what:14} kelvora {summary(times[ours])}  par2 {summary(times[theirs])}  "
          f"ratio {ratio_summary(times[ours], times[theirs])} (target <= {target})")
for name in lost:
    os.remove(os.path.join(kdir, name))
print(f"   peak RSS: repair {peak_kib([cli, 'repair', 'source.sha256', '-q'], kdir)} KiB, "
      f"verify {peak_kib([cli, 'verify', 'source.sha256', '-q'], kdir)} KiB")
shutil.rmtree(kdir)
shutil.rmtree(pdir)
os.remove(source)

if gib:
    make_source(source, 1 << 30)
    times = {name: [] for name in ["plain", "default", "recovery", "join_plain", "join_checked",
                                   "verify", "repair"]}
    pdir = os.path.join(work, "plain")
    sdir = os.path.join(work, "split")
    rdir = os.path.join(work, "recovered")
    joined = os.path.join(work, "joined")
    for _ in range(runs):
        fresh(pdir)
        fresh(sdir)
        fresh(rdir)
        times["plain"].append(timed([cli, "split", source, "--parts", "100", "--no-checksum", "-o",
                                     os.path.join(pdir, "source.dlv"), "-q"], work))
        times["default"].append(timed([cli, "split", source, "--parts", "100", "-o",
                                       os.path.join(sdir, "source.dlv"), "-q"], work))
        times["recovery"].append(timed([cli, "split", source, "--parts", "100", "--recovery",
                                        "10%", "-o", os.path.join(rdir, "source.dlv"), "-q"],
                                       work))
        times["join_plain"].append(timed([cli, "join", os.path.join(pdir, "source.dlv"), "-o",
                                          joined, "-q"], work))
        os.remove(joined)
        times["join_checked"].append(timed([cli, "join", os.path.join(sdir, "source.dlv"), "-o",
                                            joined, "-q"], work))
        run(["cmp", source, joined], work)
        os.remove(joined)
        times["verify"].append(timed([cli, "verify", "source.sha256", "-q"], rdir))
        for name in lost:
            os.remove(os.path.join(rdir, name))
        times["repair"].append(timed([cli, "repair", "source.sha256", "-q"], rdir))
    print(f"== 1 GiB in 100 parts, kelvora alone; {runs} interleaved runs; seconds, median (min-max)")
    print(f"   split, no checksum file         {summary(times['plain'])}")
    print(f"   default split (checksum file)   {summary(times['default'])}  ratio to the plain "
          f"split {ratio_summary(times['default'], times['plain'])}")
    print(f"   split --recovery 10%            {summary(times['recovery'])}  ratio to the default "
          f"split {ratio_summary(times['recovery'], times['default'])} (target <= 1.25)")
    print(f"   join, no checksum file          {summary(times['join_plain'])}")
    print(f"   join with verification          {summary(times['join_checked'])}  ratio "
          f"{ratio_summary(times['join_checked'], times['join_plain'])}")
    print(f"   verify                          {summary(times['verify'])}")
    print(f"   repair of 5 lost of 100         {summary(times['repair'])}")
    for name in lost:
        os.remove(os.path.join(rdir, name))
    print(f"   peak RSS: repair {peak_kib([cli, 'repair', 'source.sha256', '-q'], rdir)} KiB")
print(f"== load average {load()} at the end")
PY
