"""Times kelvora's split and join against GNU split and cat, and the window against the CLI.

Run through bench/split_join.sh, which builds the programs. Every comparison runs its two
commands in interleaved pairs (A B, B A, A B, ...), so a drift of a shared machine lands on both
sides; each pair gives one ratio, and the figures are the median times and the median and the
range (min-max) of the per-pair ratios. Outputs are deleted and the disk synced before each timed
run, outside the timed part.
"""

import os
import shutil
import statistics
import subprocess
import sys
import time

DROP_CACHES = "/proc/sys/vm/drop_caches"


def drop_caches_writable():
    try:
        with open(DROP_CACHES, "w") as f:
            f.write("3\n")
        return True
    except OSError:
        return False


def remove(paths):
    for path in paths:
        try:
            os.remove(path)
        except FileNotFoundError:
            pass


class Command:
    """A timed command: `argv` with stdout to `stdout_path` (or discarded), and what it writes."""

    def __init__(self, name, argv, outputs, stdout_path=None, reports_seconds=False,
                 prepare=None):
        self.name = name
        self.argv = argv
        self.outputs = outputs  # a function giving the paths it writes, to delete before a run
        self.stdout_path = stdout_path
        self.reports_seconds = reports_seconds  # the program prints its own time
        self.prepare = prepare  # makes what must be there before a run, after the deletion

    def clean(self):
        remove(self.outputs())
        if self.prepare:
            self.prepare()

    def run(self, with_sync):
        start = time.perf_counter()
        if self.stdout_path:
            with open(self.stdout_path, "wb") as out:
                done = subprocess.run(self.argv, stdout=out, stderr=subprocess.PIPE)
        else:
            done = subprocess.run(self.argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if with_sync:
            os.sync()
        seconds = time.perf_counter() - start
        if done.returncode != 0:
            sys.exit(f"{self.name} failed: {done.stderr.decode(errors='replace')}")
        if self.reports_seconds:
            seconds = float(done.stdout.decode().split()[-1])
        return seconds


def compare(a, b, runs, mode):
    """Runs a and b in `runs` interleaved pairs; mode is 'cache', 'sync' or 'cold'."""
    times_a, times_b = [], []
    for i in range(runs):
        order = [(a, times_a), (b, times_b)]
        if i % 2:
            order.reverse()
        for command, times in order:
            command.clean()
            os.sync()
            if mode == "cold":
                drop_caches_writable()
            times.append(command.run(with_sync=mode != "cache"))
        # The last outputs go too, so the next comparison starts from the same state.
    a.clean()
    b.clean()
    os.sync()
    ratios = [x / y for x, y in zip(times_a, times_b)]
    return statistics.median(times_a), statistics.median(times_b), ratios


def show(label, a_name, b_name, result, target=None):
    ta, tb, ratios = result
    line = (f"   {label:<26} {a_name} {ta:7.3f} s  {b_name} {tb:7.3f} s  "
            f"ratio {statistics.median(ratios):.2f} ({min(ratios):.2f}-{max(ratios):.2f})")
    if target is not None:
        line += f"  target <= {target}"
    print(line, flush=True)


def peak_rss_kib(argv):
    done = subprocess.run(["/usr/bin/time", "-f", "%M", *argv], stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE)
    if done.returncode != 0:
        sys.exit(f"{argv[1]} failed: {done.stderr.decode(errors='replace')}")
    return int(done.stderr.decode().split()[-1])


def same_files(x, y):
    return subprocess.run(["cmp", "-s", x, y]).returncode == 0


def set_files_of(work, stem):
    """The files of the set whose head part is `stem`.dlv in `work`, in order."""
    names = sorted(n for n in os.listdir(work) if n.startswith(stem + ".d"))
    return [os.path.join(work, n) for n in names]


def files_in(folder):
    return [os.path.join(folder, n) for n in os.listdir(folder)]


def allocated_bytes(paths):
    return sum(os.stat(p).st_blocks * 512 for p in paths)


def write_sparse(path, size, runs):
    """A file of `size` bytes holding random data at each (offset, length) of `runs`, holes
    everywhere else (a virtual disk image, say)."""
    with open(path, "wb") as f:
        f.truncate(size)
        for offset, length in runs:
            f.seek(offset)
            f.write(os.urandom(length))


def copy_head_data(head, out_path):
    """The head part's bytes without its 9-byte header, holes kept as holes (what cat is given
    in place of the head part)."""
    with open(head, "rb") as f, open(out_path, "wb") as out:
        f.seek(9)
        while True:
            block = f.read(1 << 20)
            if not block:
                break
            if block.count(0) == len(block):
                out.seek(len(block), os.SEEK_CUR)
            else:
                out.write(block)
        out.truncate()


def case_paths(work, stem):
    """The source, the head part, GNU split's folder (made here), the joined file and the head
    part's data for cat."""
    gnu = os.path.join(work, "gnu")
    os.makedirs(gnu, exist_ok=True)
    return (os.path.join(work, stem), os.path.join(work, stem + ".dlv"), gnu,
            os.path.join(work, "joined"), os.path.join(work, "headdata"))


def bench_case(cli, window, work, runs, cold, label, size_bytes, cli_size, window_size, part):
    print(f"== {label}: source of {size_bytes} bytes, parts of {part} bytes", flush=True)
    source, head, gnu, joined, head_data = case_paths(work, "source")
    with open(source, "wb") as f:
        subprocess.run(["head", "-c", str(size_bytes), "/dev/urandom"], stdout=f, check=True)
    os.sync()

    def set_files():
        return set_files_of(work, "source")

    def gnu_files():
        return files_in(gnu)

    k_split = Command("kelvora split", [cli, "split", source, "--size", cli_size, "-o", head, "-q",
                                         "--no-checksum"],
                      set_files)
    g_split = Command("GNU split", ["split", "-b", str(part), source, os.path.join(gnu, "x")],
                      gnu_files)
    modes = [("cache", "in cache"), ("sync", "tool + sync")]
    if cold:
        modes.append(("cold", "cold cache, tool + sync"))
    for mode, text in modes:
        show(f"split, {text}", "kelvora", "GNU split", compare(k_split, g_split, runs, mode),
             "1.05" if mode == "sync" else "0.80" if mode == "cache" else None)
    split_rss = peak_rss_kib(k_split.argv)
    # The default split also writes the checksum file: two hashing threads and their buffers.
    checked_rss = peak_rss_kib([a for a in k_split.argv if a != "--no-checksum"] + ["-f"])
    remove([os.path.join(work, "source.sha256")])

    # The set stays for the joins. cat gets the same bytes: the head part's data without its
    # 9-byte header, then the continuation parts in order.
    parts = set_files()
    with open(head_data, "wb") as out, open(head, "rb") as f:
        f.seek(9)
        shutil.copyfileobj(f, out, 1 << 20)
    os.sync()
    # A join that replaces a file puts the new data on disk before it renames it over the old
    # one, and the rename after; a join to a new name leaves both to the system.
    k_new = Command("kelvora join", [cli, "join", head, "-o", joined, "-q"], lambda: [joined])
    k_replace = Command("kelvora join -f", [cli, "join", head, "-o", joined, "-q", "-f"],
                        lambda: [joined], prepare=lambda: open(joined, "wb").write(b"old"))
    for mode, text in modes[:2]:
        show(f"join replacing / new, {text}", "replace", "new      ",
             compare(k_replace, k_new, runs, mode))
    k_join = Command("kelvora join", [cli, "join", head, "-o", joined, "-q"], lambda: [joined])
    c_join = Command("cat", ["cat", head_data, *parts[1:]], lambda: [joined], stdout_path=joined)
    for mode, text in modes:
        show(f"join, {text}", "kelvora", "cat      ", compare(k_join, c_join, runs, mode),
             "0.80" if mode == "sync" else "0.75" if mode == "cache" else None)
    remove([joined])
    join_rss = peak_rss_kib(k_join.argv)
    if not same_files(source, joined):
        sys.exit("the joined file differs from the source")

    if window:
        w_split = Command("window split", [window, "split", source, window_size], set_files,
                          reports_seconds=True)
        w_join = Command("window join", [window, "join", head, joined], lambda: [joined],
                         reports_seconds=True)
        # The window's split writes the same set the CLI's does, so the joins go first.
        show("join, window / CLI", "window ", "CLI      ", compare(w_join, k_join, runs, "cache"),
             "1.10")
        remove([joined])
        subprocess.run([window, "join", head, joined], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)
        if not same_files(source, joined):
            sys.exit("the file joined in the window differs from the source")
        remove([joined])
        show("split, window / CLI", "window ", "CLI      ", compare(w_split, k_split, runs, "cache"),
             "1.10")
    print(f"   peak RSS: split {split_rss} KiB, join {join_rss} KiB  target <= 4096 KiB; "
          f"split writing its checksum file {checked_rss} KiB", flush=True)
    remove([source, head_data, joined, *set_files(), *gnu_files()])
    os.sync()


def bench_sparse(cli, work, runs):
    """A virtual disk image: the largest source there is, 8 MiB of data in four runs."""
    size, part = 4294967286, 42949673
    mib = 1 << 20
    print(f"== sparse source of {size} bytes holding 8 MiB of data, 100 parts of {part} bytes",
          flush=True)
    source, head, gnu, joined, head_data = case_paths(work, "sparse")
    write_sparse(source, size, [(0, 2 * mib), (part - mib, 2 * mib), (size // 2, 2 * mib),
                                (size - 2 * mib, 2 * mib)])
    os.sync()

    def set_files():
        return set_files_of(work, "sparse")

    def gnu_files():
        return files_in(gnu)

    def checksum_file():
        return [os.path.join(work, "sparse.sha256")]

    plain = [cli, "split", source, "--parts", "100", "-o", head, "-q"]
    k_split = Command("kelvora split", plain + ["--no-checksum"], set_files)
    k_checked = Command("kelvora split (checksum file)", plain,
                        lambda: set_files() + checksum_file())
    g_split = Command("GNU split", ["split", "-b", str(part), source, os.path.join(gnu, "x")],
                      gnu_files)
    for mode, text in [("cache", "in cache"), ("sync", "tool + sync")]:
        show(f"split, {text}", "kelvora", "GNU split", compare(k_split, g_split, runs, mode),
             "0.20")
    k_split.clean()
    k_split.run(with_sync=True)
    g_split.run(with_sync=True)
    print(f"   disk taken by the parts: kelvora {allocated_bytes(set_files()) / mib:.1f} MiB, "
          f"GNU split {allocated_bytes(gnu_files()) / mib:.1f} MiB  target about 8 MiB",
          flush=True)
    remove(gnu_files())

    parts = set_files()
    copy_head_data(head, head_data)
    os.sync()
    k_join = Command("kelvora join", [cli, "join", head, "-o", joined, "-q"], lambda: [joined])
    c_join = Command("cat", ["cat", head_data, *parts[1:]], lambda: [joined], stdout_path=joined)
    for mode, text in [("cache", "in cache"), ("sync", "tool + sync")]:
        show(f"join, {text}", "kelvora", "cat      ", compare(k_join, c_join, runs, mode), "0.20")
    k_join.clean()
    k_join.run(with_sync=True)
    if not same_files(source, joined):
        sys.exit("the joined sparse file differs from the source")
    print(f"   disk taken by the joined file: {allocated_bytes([joined]) / mib:.1f} MiB",
          flush=True)
    remove([joined])

    # The checked split and join hash every byte, the holes as zeros without reading them.
    show("split with checksum file", "kelvora", "GNU split",
         compare(k_checked, g_split, runs, "cache"))
    k_checked.clean()
    k_checked.run(with_sync=False)
    show("join, checked", "kelvora", "cat      ", compare(k_join, c_join, runs, "cache"))
    remove([source, head_data, joined, *set_files(), *checksum_file(), *gnu_files()])
    os.sync()


def bench_checked(cli, work, runs):
    """The checked paths against one `openssl dgst -sha256` of the source, the floor of anything
    that reads every byte once and hashes it: the default split hashes every byte twice (each
    file of the set, and the source) on two cores, the checked join once, and verify hashes the
    set's files on two cores (the set alone in its folder, without its original)."""
    size, part = 1 << 30, "10486K"
    print(f"== checked paths: {size} bytes in 100 parts, against one openssl dgst -sha256 of the "
          f"source", flush=True)
    source = os.path.join(work, "source")
    with open(source, "wb") as f:
        subprocess.run(["head", "-c", str(size), "/dev/urandom"], stdout=f, check=True)
    set_dir = os.path.join(work, "set")
    os.makedirs(set_dir, exist_ok=True)
    head = os.path.join(set_dir, "source.dlv")
    sums = os.path.join(set_dir, "source.sha256")
    joined = os.path.join(work, "joined")
    os.sync()

    dgst = Command("openssl dgst", ["openssl", "dgst", "-sha256", source], lambda: [])
    k_split = Command("kelvora split", [cli, "split", source, "--size", part, "-o", head, "-q"],
                      lambda: files_in(set_dir))
    show("split with checksum file", "kelvora", "openssl  ", compare(k_split, dgst, runs, "cache"),
         "1.2")
    k_split.clean()
    k_split.run(with_sync=True)
    k_join = Command("kelvora join", [cli, "join", head, "-o", joined, "-q"], lambda: [joined])
    show("join, checked", "kelvora", "openssl  ", compare(k_join, dgst, runs, "cache"), "1.1")
    k_stdout = Command("kelvora join -o -", [cli, "join", head, "-o", "-", "-q"], lambda: [joined],
                       stdout_path=joined)
    show("join -o -, checked", "kelvora", "openssl  ", compare(k_stdout, dgst, runs, "cache"))
    k_stdout.clean()
    k_stdout.run(with_sync=False)
    if not same_files(source, joined):
        sys.exit("the file joined onto standard output differs from the source")
    k_verify = Command("kelvora verify", [cli, "verify", sums, "-q"], lambda: [])
    show("verify", "kelvora", "openssl  ", compare(k_verify, dgst, runs, "cache"), "0.6")
    remove([source, joined, *files_in(set_dir)])
    os.sync()


def bench_memory(cli, work):
    """Peak RSS of the split that writes a checksum file, as the count of files, the size and
    the kind of source grow: it must stay flat."""
    mib = 1 << 20
    print("== peak RSS of the split with its checksum file", flush=True)
    small = os.path.join(work, "small.bin")
    big = os.path.join(work, "big.bin")
    for path, size in [(small, 10 * mib), (big, 1 << 30)]:
        with open(path, "wb") as f:
            subprocess.run(["head", "-c", str(size), "/dev/urandom"], stdout=f, check=True)
    out_dir = os.path.join(work, "memory")
    os.makedirs(out_dir, exist_ok=True)
    cases = [
        ("10 MiB in 100 parts (.dlv)", [cli, "split", small, "--parts", "100",
                                        "-o", os.path.join(out_dir, "small.dlv")]),
        ("1 GiB in 100 parts (.dlv)", [cli, "split", big, "--parts", "100",
                                       "-o", os.path.join(out_dir, "big.dlv")]),
        ("10 MiB in 50 pieces", [cli, "split", small, "--pieces", "--size",
                                 f"{-(-10 * mib // 50)}B", "-o", out_dir + "/"]),
        ("1 GiB in 10,000 pieces", [cli, "split", big, "--pieces", "--size",
                                    f"{-(-(1 << 30) // 10000)}B", "-o", out_dir + "/"]),
        ("1 GiB stream in 16 MiB pieces", ["sh", "-c", f'cat "{big}" | "{cli}" split - --size 16M '
                                                       f'-q -o "{out_dir}/stream"']),
    ]
    for label, argv in cases:
        remove(files_in(out_dir))
        # GNU time reports the largest process of the pipe: the split, cat being smaller.
        rss = peak_rss_kib(argv if argv[0] == "sh" else [*argv, "-q"])
        count = len(files_in(out_dir))
        print(f"   {label:<32} {rss / 1024:5.1f} MiB  ({count} files written)", flush=True)
    remove([small, big, *files_in(out_dir)])
    os.sync()


def pieces_of(folder, name):
    """The numbered pieces name.001 ... in `folder`, in order."""
    prefix = name + "."
    names = [n for n in os.listdir(folder)
             if n.startswith(prefix) and n[len(prefix):].isdigit()]
    return [os.path.join(folder, n) for n in sorted(names, key=lambda n: int(n[len(prefix):]))]


def bench_pieces(cli, work, runs):
    """Sets a part set cannot hold, written as numbered pieces: a sparse file of 4.5 GiB in 1 GiB
    pieces, 1 GiB in 10,000 pieces, and a stream from a pipe; against GNU split's numbered
    suffixes and cat."""
    gib, mib = 1 << 30, 1 << 20
    gnu_dir = os.path.join(work, "gnu")
    os.makedirs(gnu_dir, exist_ok=True)
    out_dir = os.path.join(work, "pieces")
    os.makedirs(out_dir, exist_ok=True)

    def gnu_files():
        return files_in(gnu_dir)

    def our_files():
        return files_in(out_dir)

    big = os.path.join(work, "big.img")
    size = 4 * gib + gib // 2
    # Random blocks across the whole file, holes between them.
    write_sparse(big, size, [(offset, mib) for offset in range(0, size - mib, 64 * mib)])
    one = os.path.join(work, "one.bin")
    with open(one, "wb") as f:
        for _ in range(1024):
            f.write(os.urandom(mib))
    os.sync()
    cases = [
        ("4.5 GiB (sparse) in 1 GiB pieces", big, str(gib), "1G"),
        ("1 GiB in 10,000 pieces", one, str(-(-gib // 10000)), str(-(-gib // 10000))),
    ]
    for label, source, kelvora_size, gnu_size in cases:
        print(f"== {label}", flush=True)
        name = os.path.basename(source)
        k_split = Command("kelvora split", [cli, "split", source, "--size", kelvora_size + "B",
                                            "--pieces", "--no-checksum", "-q",
                                            "-o", out_dir + "/"], our_files)
        k_checked = Command("kelvora split (checksum file)",
                            [cli, "split", source, "--size", kelvora_size + "B", "--pieces",
                             "-q", "-o", out_dir + "/"], our_files)
        # GNU split's suffixes do not widen: give it room for every piece.
        count = -(-os.path.getsize(source) // int(kelvora_size))
        digits = str(max(3, len(str(count + 1))))
        g_split = Command("GNU split", ["split", "-b", gnu_size, "-d", "-a", digits,
                                        "--numeric-suffixes=1", source,
                                        os.path.join(gnu_dir, name + ".")], gnu_files)
        show("split, in cache", "kelvora", "GNU split", compare(k_split, g_split, runs, "cache"),
             "0.8")
        show("split with checksum file", "kelvora", "GNU split",
             compare(k_checked, g_split, runs, "cache"))
        k_split.clean()
        rss_split = peak_rss_kib(k_split.argv)
        pieces = pieces_of(out_dir, name)
        joined = os.path.join(work, "joined")
        k_join = Command("kelvora join", [cli, "join", pieces[0], "-o", joined, "-q"],
                         lambda: [joined])
        c_join = Command("cat", ["cat", *pieces], lambda: [joined], stdout_path=joined)
        show("join, in cache", "kelvora", "cat      ", compare(k_join, c_join, runs, "cache"),
             "1.0")
        remove([joined])
        rss_join = peak_rss_kib(k_join.argv)
        if not same_files(source, joined):
            sys.exit(f"the joined file differs from {source}")
        print(f"   peak RSS: split {rss_split / 1024:.1f} MiB, join {rss_join / 1024:.1f} MiB",
              flush=True)
        remove([joined, *our_files(), *gnu_files()])
        os.sync()

    print("== a stream from a pipe (1 GiB) in 16 MiB pieces", flush=True)
    stream = os.path.join(out_dir, "stream")
    k_pipe = Command("kelvora split -", ["sh", "-c", f'cat "{one}" | "{cli}" split - --size 16M '
                                                     f'--no-checksum -q -o "{stream}"'],
                     our_files)
    g_pipe = Command("GNU split -", ["sh", "-c", f'cat "{one}" | split -b 16M -d -a 3 '
                                                 f'--numeric-suffixes=1 - "{gnu_dir}/stream."'],
                     gnu_files)
    show("split -, in cache", "kelvora", "GNU split", compare(k_pipe, g_pipe, runs, "cache"), "0.8")
    k_pipe.clean()
    # GNU time reports the largest process of the pipe: the split, cat being smaller.
    rss_pipe = peak_rss_kib(["sh", "-c", f'cat "{one}" | "{cli}" split - --size 16M -q '
                                         f'-o "{stream}"'])
    print(f"   peak RSS of the split: {rss_pipe / 1024:.1f} MiB", flush=True)
    remove([big, one, *our_files(), *gnu_files()])
    os.sync()


def main():
    cli, window, work = sys.argv[1], sys.argv[2], sys.argv[3]
    runs = int(os.environ.get("BENCH_RUNS", "5"))
    cold = drop_caches_writable()
    print(f"{runs} interleaved pairs per figure; times are medians, ratios kelvora / other "
          f"(median, min-max of the pairs).")
    if not cold:
        print(f"{DROP_CACHES} cannot be written here: no cold-cache figures.")
    if not window:
        print("The window benchmark was not built (no Qt): no window figures.")
    cases = os.environ.get("BENCH_CASES", "sparse,1g,preset,checked,memory,pieces").split(",")
    if "sparse" in cases:
        bench_sparse(cli, work, runs)
    # A set holds at most 100 files, so 1.25M parts carry at most 100 x 1310720 - 9 bytes; a
    # 1 GiB source needs parts of at least 10737419 bytes (10486K gives 100 parts).
    if "1g" in cases:
        bench_case(cli, window, work, runs, cold, "1 GiB in 100 parts", 1073741824, "10486K",
                   "10486", 10737664)
    if "preset" in cases:
        bench_case(cli, window, work, runs, cold, "largest source at the 1.25M preset", 131071991,
                   "1.25M", "1.25M", 1310720)
    if "checked" in cases:
        bench_checked(cli, work, runs)
    if "memory" in cases:
        bench_memory(cli, work)
    if "pieces" in cases:
        bench_pieces(cli, work, runs)


if __name__ == "__main__":
    main()
