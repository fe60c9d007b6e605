#!/bin/sh
# run.sh -- load/save benchmarks of the ODS module side by side with
# orcus-ods, Gnumeric's ssconvert, LibreOffice and the unzip inflate floor,
# on the files of make_files.sh; each command REPS times under timed.py
# (wall seconds, peak resident KiB through /usr/bin/time); writes
# bench/RESULTS.md.
# The module's load is measured on 1, 2 and all processors (taskset),
# LOAD_REPS times each, with the unzip floor on one processor beside it;
# with ODSHOST_BEFORE (an odshost built from an earlier commit) both
# builds are measured in turn, run after run, so that they meet the same
# load of the machine.  The 1 and 2 processors are the least busy ones
# over two seconds before the loads start (CORES1, CORES2 to choose them).
# Usage: bench/run.sh [NAME ...]   (default: every .ods in bench/files/)
#        REPS=N (default 3), REPS_OTHERS=N for ssconvert and soffice
#        (default REPS), LOAD_REPS=N (default 20), ODSHOST=path (default
#        build-benchrun/bin/odshost), ODSHOST_BEFORE=path and
#        BEFORE=label (default "before"), OTHERS=0: the loads alone,
#        OUT=path (default bench/RESULTS.md; the loads' single figures go
#        beside it, with .tsv for .md)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
files="$here/files"
reps=${REPS:-3}
reps_others=${REPS_OTHERS:-$reps}
host=${ODSHOST:-$root/build-benchrun/bin/odshost}
load_reps=${LOAD_REPS:-20}
before=${ODSHOST_BEFORE:-}
before_label=${BEFORE:-before}
others=${OTHERS:-1}
out=${OUT:-$here/RESULTS.md}

need=""
command -v orcus-ods >/dev/null 2>&1 || need="$need liborcus-bin"
command -v hyperfine >/dev/null 2>&1 || need="$need hyperfine"
[ -x /usr/bin/time ] || need="$need time"
if [ -n "$need" ]; then
    if [ "$(id -u)" = 0 ]; then
        apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y $need
    else
        echo "run.sh: missing tools; run as root: apt-get update && apt-get install -y$need" >&2
        exit 1
    fi
fi
[ -x "$host" ] || { echo "run.sh: $host not built; see the build line in bench/RESULTS.md" >&2; exit 1; }
[ -z "$before" ] || [ -x "$before" ] || { echo "run.sh: $before not built" >&2; exit 1; }
command -v taskset >/dev/null 2>&1 || { echo "run.sh: taskset (util-linux) is missing" >&2; exit 1; }

if [ $# -eq 0 ]; then
    set --
    for f in "$files"/*.ods; do set -- "$@" "$(basename "$f" .ods)"; done
fi

work=$(mktemp -d /tmp/ods-bench.XXXXXX)
profile="$work/lo-profile"
raw="$work/raw.tsv"
: >"$raw"
export LC_ALL=C.UTF-8 TZ=UTC

# measure FILE TOOL CMD... : runs CMD $reps times, appends "file tool rep wall kib rc"
measure() {
    mf=$1; mt=$2; shift 2
    i=1
    while [ "$i" -le "$reps" ]; do
        set +e
        python3 "$here/timed.py" "$work/t" "$@" >/dev/null 2>"$work/err"
        rc=$?
        set -e
        printf '%s\t%s\t%s\t%s\t%s\n' "$mf" "$mt" "$i" "$(tail -1 "$work/t" | tr ' ' '\t')" "$rc" >>"$raw"
        # odshost --timings: the steps of the same process ("odshost: load 1.234 s")
        sed -n 's/^odshost: \([a-z]*\) \([0-9.]*\) s$/\1 \2/p' "$work/err" | while read -r step secs; do
            printf '%s\t%s\t%s\t%s\t0\t%s\n' "$mf" "$mt:$step" "$i" "$secs" "$rc" >>"$raw"
        done
        i=$((i + 1))
    done
}

# busy share of each processor over two seconds; the least busy go first
idle_order() {
    python3 - <<'PY'
import time
def read():
    out = {}
    for l in open("/proc/stat"):
        f = l.split()
        if f[0].startswith("cpu") and f[0] != "cpu":
            v = list(map(int, f[1:]))
            out[int(f[0][3:])] = (sum(v), v[3] + v[4])
    return out
a = read(); time.sleep(2); b = read()
busy = sorted((1 - (b[c][1] - a[c][1]) / max(1, b[c][0] - a[c][0]), c) for c in a if c in b)
print(" ".join("%d:%.0f" % (c, 100 * x) for x, c in busy))
PY
}
order=$(idle_order)
first=$(echo "$order" | cut -d' ' -f1 | cut -d: -f1)
second=$(echo "$order" | cut -d' ' -f2 | cut -d: -f1)
cores1=${CORES1:-$first}
cores2=${CORES2:-$first,$second}
ncpu=$(nproc --all)
coresall=0-$((ncpu - 1))
printf '%s\n' "$order" >"$work/busy-start.txt"
cat /proc/loadavg >"$work/loadavg-start.txt"

# loads NAME: the module's load on 1, 2 and all processors and the unzip
# floor on one, load_reps rounds; in each round every build and processor
# count once, so that the builds meet the same moments of the machine, and
# the builds take turns at going first (a load after another one finds the
# memory that one gave back, the first of a round the floor's)
loads() {
    ln=$1
    lf="$files/$ln.ods"
    round=1
    while [ "$round" -le "$load_reps" ]; do
        if [ $((round % 2)) -eq 1 ]; then builds="new before"; else builds="before new"; fi
        for set in "1:$cores1" "2:$cores2" "all:$coresall"; do
            label=${set%%:*}; cpus=${set#*:}
            for build in $builds; do
                if [ "$build" = new ]; then h=$host; else h=$before; fi
                [ -n "$h" ] || continue
                set +e
                taskset -c "$cpus" python3 "$here/timed.py" "$work/t" "$h" load "$lf" --format none >/dev/null 2>"$work/err"
                rc=$?
                set -e
                printf '%s\t%s\t%s\t%s\t%s\n' "$ln" "load:$build:$label" "$round" "$(tail -1 "$work/t" | tr ' ' '\t')" "$rc" >>"$raw"
            done
        done
        set +e
        taskset -c "$cores1" python3 "$here/timed.py" "$work/t" sh -c 'unzip -p "$1" content.xml >/dev/null' sh "$lf" >/dev/null 2>&1
        rc=$?
        set -e
        printf '%s\t%s\t%s\t%s\t%s\n' "$ln" "unzip-floor:1" "$round" "$(tail -1 "$work/t" | tr ' ' '\t')" "$rc" >>"$raw"
        round=$((round + 1))
    done
}

# warm LibreOffice's profile once so that its first-start cost is not measured
[ "$others" = 0 ] || soffice -env:UserInstallation="file://$profile" --headless --norestore \
    --convert-to csv --outdir "$work/warm" "$files/$1.ods" >/dev/null 2>&1 || true

for name in "$@"; do
    f="$files/$name.ods"
    echo "== $name" >&2
    "$host" load "$f" --format json >"$work/$name.json"
    # host cells and rows the load made, from the JSON form
    python3 -c 'import json, sys
d = json.load(open(sys.argv[1]))
print(sys.argv[2], sum(len(p["cells"]) for p in d["pages"]), sum(p["rows"] for p in d["pages"]), sep="\t")' \
        "$work/$name.json" "$name" >>"$work/made.tsv"
    # the loads of small files take a few hundredths of a second: three
    # times the repetitions keep their medians steady
    loads "$name"
    printf '%s\t%s\t%s\t%s\n' "$name" "$(stat -c %s "$f")" 0 \
        "$(unzip -p "$f" content.xml | wc -c)" >>"$work/sizes.tsv"
    case $name in probe-*) continue ;; esac   # probes: the load alone
    [ "$others" = 0 ] && continue
    measure "$name" module-save "$host" save "$work/$name.json" "$work/$name-saved.ods"
    measure "$name" module-convert "$host" --timings convert "$f" "$work/$name-conv.ods"
    # the earlier build's round trip beside it, for the comparison of saves
    [ -z "$before" ] || measure "$name" before-convert "$before" --timings convert "$f" "$work/$name-conv-b.ods"
    measure "$name" orcus-ods orcus-ods -f none "$f"
    r0=$reps; reps=$reps_others
    measure "$name" ssconvert ssconvert "$f" "$work/$name-gn.csv"
    measure "$name" soffice-csv soffice -env:UserInstallation="file://$profile" --headless \
        --norestore --convert-to csv --outdir "$work/lo" "$f"
    reps=$r0
    measure "$name" unzip-floor sh -c 'unzip -p "$1" content.xml >/dev/null' sh "$f"
    printf '%s\tconv\t%s\n' "$name" "$(stat -c %s "$work/$name-conv.ods")" >>"$work/sizes.tsv"
done
idle_order >"$work/busy-end.txt"
cat /proc/loadavg >"$work/loadavg-end.txt"

grep -P '\t(load:|unzip-floor:1)' "$raw" >"${out%.md}.tsv" || true
python3 - "$raw" "$work/sizes.tsv" "$out" "$reps (ssconvert and soffice: $reps_others)" "$host" "$work/made.tsv" \
    "$load_reps" "$before" "$before_label" "$cores1" "$cores2" "$coresall" "$work" <<'PY'
import collections, datetime, os, platform, statistics, subprocess, sys
raw, sizes, out, reps, host, madef = sys.argv[1:7]
load_reps, before, before_label, cores1, cores2, coresall, work = sys.argv[7:14]
WAIT = 2.0
rows = collections.defaultdict(list)
order = []
for line in open(raw):
    f, t, i, wall, kib, rc = line.rstrip("\n").split("\t")
    if f not in order:
        order.append(f)
    rows[(f, t)].append((float(wall), int(kib), int(rc)))
made = {}
for line in open(madef):
    f, cells, nrows = line.split()
    made[f] = (int(cells), int(nrows))
size = {}
for line in open(sizes):
    p = line.split()
    if p[1] == "conv":
        size[p[0]] = (size[p[0]][0], int(p[2]), size[p[0]][2])
    else:
        size[p[0]] = (int(p[1]), int(p[2]), int(p[3]))
# the module's load of all processors stands in the tables of the other commands
for (f, t), v in list(rows.items()):
    if t == "load:new:all":
        rows[(f, "module-load")] = v
    if t == "unzip-floor:1" and (f, "unzip-floor") not in rows:
        rows[(f, "unzip-floor")] = v

def med(f, t, k=0):
    v = [r[k] for r in rows.get((f, t), [])]
    return statistics.median(v) if v else float("nan")

def cpu():
    for l in open("/proc/cpuinfo"):
        if l.startswith("model name"):
            return l.split(":", 1)[1].strip()
    return platform.processor()

mem = next(l for l in open("/proc/meminfo") if l.startswith("MemTotal")).split()[1]
TOOLS = [("module-load", "odshost load F --format none"),
         ("module-save", "odshost save F.json OUT.ods"),
         ("module-convert", "odshost convert F OUT.ods"),
         ("module-convert:load", "  its load step (odshost --timings)"),
         ("module-convert:save", "  its save step, with the 2 s wait"),
         ("orcus-ods", "orcus-ods -f none F"),
         ("ssconvert", "ssconvert F out.csv"),
         ("soffice-csv", "soffice --headless --convert-to csv F"),
         ("unzip-floor", "unzip -p F content.xml > /dev/null")]
USED = {"plain100k": 100000, "plain1m": 1000000, "styled100k": 100000,
        "formula100k": 100000, "widesparse": 10000, "formats10k": 10000,
        "formats1m": 1000000}
o = []
w = o.append
w("# ODS module benchmarks\n")
w("Made by `bench/run.sh` (files by `bench/make_files.sh`); figures are what this run measured.\n")
# the hand-written notes on the figures (causes found, what changed)
notes = os.path.join(os.path.dirname(out), "NOTES.md")
if os.path.exists(notes):
    w(open(notes).read().rstrip() + "\n")
w("- machine: %s CPUs (nproc), %s, %.1f GiB memory, %s" % (os.cpu_count(), cpu(), int(mem) / 1048576, platform.platform()))
w("- date: %s UTC" % datetime.datetime.utcnow().strftime("%Y-%m-%d %H:%M"))
w("- the module's load (`odshost load F --format none`): %s rounds; each round loads with every build on 1 processor (`taskset -c %s`), on 2 (`taskset -c %s`) and on all (`taskset -c %s`), then runs the unzip floor on the 1 processor; builds: new = `%s`%s" % (
    load_reps, cores1, cores2, coresall, host, (", %s = `%s`" % (before_label, before)) if before else ""))
def noise(name):
    try:
        return open(os.path.join(work, name)).read().strip()
    except OSError:
        return "?"
w("- how busy the machine was (processor:busy %% over 2 s, least busy first; load average 1/5/15 min): at the start %s, load average %s; at the end %s, load average %s" % (
    noise("busy-start.txt"), " ".join(noise("loadavg-start.txt").split()[:3]),
    noise("busy-end.txt"), " ".join(noise("loadavg-end.txt").split()[:3])))
w("- repetitions of the other commands: %s per command; median, with min-max; wall seconds (monotonic clock, the start of `/usr/bin/time` included) and peak resident memory (MiB, `/usr/bin/time -f %%M`), both by `bench/timed.py`" % reps)
w("- module build: `cmake -S . -B build-benchrun -DCMAKE_BUILD_TYPE=Release -DODS_TESTS=OFF && cmake --build build-benchrun -j8 --target odshost ods_iotype odsconfig`")
w("- the module's save waits a fixed 2 s; save columns show the time as measured and minus 2.0 s\n")
w("Exact commands (F = bench/files/NAME.ods; LC_ALL=C.UTF-8 TZ=UTC):\n")
w("    %s load F --format none" % host)
w("    %s load F --format json > NAME.json      (once, not timed)" % host)
w("    %s save NAME.json NAME-saved.ods" % host)
w("    %s --timings convert F NAME-conv.ods      (its load and save steps reported on standard error)" % host)
w("    orcus-ods -f none F")
w("    ssconvert F NAME-gn.csv")
w("    soffice -env:UserInstallation=file:///tmp/ods-bench.X/lo-profile --headless --norestore --convert-to csv --outdir DIR F   (profile warmed once before)")
w("    sh -c 'unzip -p F content.xml >/dev/null'\n")
bad = sorted({(f, t, r[2]) for (f, t), v in rows.items() for r in v if r[2] != 0})
if bad:
    w("Non-zero exit codes seen: " + ", ".join("%s %s rc=%d" % b for b in bad) +
      " (orcus-ods 0.17 exits 1 after `-f none` even when it read the file; its `-f csv` output of the same files is complete)\n")
probes = [f for f in order if f.startswith("probe-")]
order = [f for f in order if f not in probes]
BUILDS = [b for b in ("before", "new") if any(t == "load:%s:1" % b for (_, t) in rows)]
LABEL = {"before": before_label, "new": "new"}
CORES = [("1", "1"), ("2", "2"), ("all", "all (%s)" % (int(coresall.split("-")[1]) + 1))]

def loadtable(f):
    w("Loads, %s rounds (peak spread: (largest - smallest) / smallest):\n" % load_reps)
    w("| processors | build | wall s median | slowest | slowest / median | peak MiB median | min-max | peak spread |")
    w("|---|---|---:|---:|---:|---:|---:|---:|")
    for c, cl in CORES:
        for b in BUILDS:
            v = rows.get((f, "load:%s:%s" % (b, c)))
            if not v:
                continue
            ws = [r[0] for r in v]; ms = [r[1] / 1024 for r in v]
            m = statistics.median(ws)
            w("| %s | %s | %.3f | %.3f | %.2f | %.1f | %.1f-%.1f | %.1f %% |" % (
                cl, LABEL[b], m, max(ws), max(ws) / m, statistics.median(ms), min(ms), max(ms),
                100 * (max(ms) - min(ms)) / min(ms)))
    v = rows.get((f, "unzip-floor:1"))
    if v:
        ws = [r[0] for r in v]
        w("| 1 | unzip -p content.xml | %.3f | %.3f | %.2f | | | |" % (statistics.median(ws), max(ws), max(ws) / statistics.median(ws)))
    w("")

for f in order:
    lo, mod, content = size[f]
    w("## %s\n" % f)
    saved = "%d bytes" % mod if mod else "not made in this run (OTHERS=0)"
    w("LibreOffice .ods %d bytes (content.xml %d bytes); module-saved .ods %s; the load made %d host cells on %d rows\n"
      % (lo, content, saved, made[f][0], made[f][1]))
    loadtable(f)
    w("Commands on all processors (module-load: the new build's loads above):\n")
    w("| command | wall s median | min-max | minus 2 s wait | peak MiB median | min-max |")
    w("|---|---:|---:|---:|---:|---:|")
    for t, _ in TOOLS:
        v = rows.get((f, t))
        if not v:
            continue
        ws = [r[0] for r in v]; ms = [r[1] / 1024 for r in v]
        sub = "%.3f" % (statistics.median(ws) - WAIT) if t in ("module-save", "module-convert", "module-convert:save") else ""
        if ":" in t:   # a step inside the convert process: no memory of its own
            w("| %s | %.3f | %.3f-%.3f | %s | | |" % (t, statistics.median(ws), min(ws), max(ws), sub))
            continue
        w("| %s | %.3f | %.3f-%.3f | %s | %.1f | %.1f-%.1f |" % (
            t, statistics.median(ws), min(ws), max(ws), sub,
            statistics.median(ms), min(ms), max(ms)))
    w("")

if probes:
    w("## Probes (load only)\n")
    for f in probes:
        w("### %s\n" % f)
        loadtable(f)
    w("| file | host cells | rows | load s median | min-max | peak MiB median |")
    w("|---|---:|---:|---:|---:|---:|")
    for f in probes:
        ws = [r[0] for r in rows[(f, "module-load")]]; ms = [r[1] / 1024 for r in rows[(f, "module-load")]]
        w("| %s | %d | %d | %.3f | %.3f-%.3f | %.1f |" % (f, made[f][0], made[f][1], statistics.median(ws), min(ws), max(ws), statistics.median(ms)))
    w("")
    w("probe-tiny is one text cell: its load is the fixed cost of any load (process, module, unpack, working tree). "
      "probe-widetail is widesparse's styled grid without its values: the same columns, whose default cell style has a background colour, over all 1,048,576 rows.\n")

w("## Steadiness and one processor\n")
st = []
for f in order + probes:
    for c, cl in CORES:
        for b in BUILDS:
            v = rows.get((f, "load:%s:%s" % (b, c)))
            if not v:
                continue
            ws = [r[0] for r in v]; ms = [r[1] for r in v]
            st.append((f, cl, LABEL[b], max(ws) / statistics.median(ws), (max(ms) - min(ms)) / min(ms)))
def other_in_round(f, c, b):
    # the round of build b's slowest load, and the other build's load in
    # that round against its own median: both slow at once points at the
    # machine, not at the load
    v = rows.get((f, "load:%s:%s" % (b, c)))
    o = "before" if b == "new" else "new"
    ov = rows.get((f, "load:%s:%s" % (o, c)))
    if not v or not ov or len(ov) != len(v):
        return ""
    k = max(range(len(v)), key=lambda i: v[i][0])
    return "%.2f" % (ov[k][0] / statistics.median([r[0] for r in ov]))
w("The last column: in the round of this build's slowest load, the other build's load against the other build's median (both slow in the same round: the machine was busy at that moment). The single figures are in `%s`.\n" % os.path.basename(out[:-3] + ".tsv" if out.endswith(".md") else out + ".tsv"))
w("| file | processors | build | slowest / median (plain1m: <= 1.3) | peak spread (plain1m: < 5 %) | the other build then |")
w("|---|---|---|---:|---:|---:|")
for f, cl, b, r, m in st:
    ok = "" if f != "plain1m" else (" met" if r <= 1.3 else " NOT met")
    okm = "" if f != "plain1m" else (" met" if m < 0.05 else " NOT met")
    c = [k for k, l in CORES if l == cl][0]
    bk = [k for k, l in LABEL.items() if l == b][0]
    w("| %s | %s | %s | %.2f%s | %.1f %%%s | %s |" % (f, cl, b, r, ok, 100 * m, okm, other_in_round(f, c, bk)))
w("")
w("| file | build | 1-processor load median / unzip floor median (plain1m: <= 1.2) |")
w("|---|---|---:|")
for f in order + probes:
    for b in BUILDS:
        x = med(f, "load:%s:1" % b) / med(f, "unzip-floor:1")
        w("| %s | %s | %.2f%s |" % (f, LABEL[b], x, "" if f != "plain1m" else (" met" if x <= 1.2 else " NOT met")))
w("")
if "before" in BUILDS:
    w("New against %s, load median (below 1: faster):\n" % before_label)
    w("| file | 1 | 2 | all |")
    w("|---|---:|---:|---:|")
    for f in order + probes:
        w("| %s | %s |" % (f, " | ".join("%.2f" % (med(f, "load:new:%s" % c) / med(f, "load:before:%s" % c)) for c, _ in CORES)))
    w("")
    trips = [f for f in order if (f, "before-convert:save") in rows and (f, "module-convert:save") in rows]
    if trips:
        w("New against %s, round trip on all processors (`odshost --timings convert`: its load and save steps, the save without its 2 s wait, and both; medians, below 1: faster):\n" % before_label)
        w("| file | load | save | round trip |")
        w("|---|---:|---:|---:|")
        for f in trips:
            nl, bl = med(f, "module-convert:load"), med(f, "before-convert:load")
            ns, bs = med(f, "module-convert:save") - WAIT, med(f, "before-convert:save") - WAIT
            w("| %s | %.2f | %.2f | %.2f |" % (f, nl / bl, ns / bs, (nl + ns) / (bl + bs)))
        w("")

w("## Ratios and targets\n")
def verdict(x, lim):
    return "met" if x == x and x <= lim else "NOT met"
tg = []
big = "plain1m" if "plain1m" in order else None
if big:
    L = med(big, "module-load")
    r1 = L / med(big, "orcus-ods"); r2 = L / med(big, "unzip-floor")
    m1 = med(big, "module-load", 1) / med(big, "orcus-ods", 1)
    tg.append(("1M load time vs orcus-ods (<= 0.5)", r1, 0.5))
    tg.append(("1M load time vs inflate floor (<= 2)", r2, 2.0))
    tg.append(("1M load peak memory vs orcus-ods (<= 0.5)", m1, 0.5))
    if "plain100k" in order:
        tg.append(("1M load vs 100k load (<= 11)", L / med("plain100k", "module-load"), 11.0))
else:
    w("plain1m was not measured in this run: the 1M targets are not assessed.\n")
if "plain100k" in order:
    p = "plain100k"
    tg.append(("100k load time vs orcus-ods (for reference, 1M target 0.5)", med(p, "module-load") / med(p, "orcus-ods"), 0.5))
    tg.append(("100k load time vs inflate floor (for reference, 1M target 2)", med(p, "module-load") / med(p, "unzip-floor"), 2.0))
    tg.append(("100k load peak memory vs orcus-ods (for reference, 1M target 0.5)", med(p, "module-load", 1) / med(p, "orcus-ods", 1), 0.5))
if "widesparse" in order and "plain100k" in order:
    ws = med("widesparse", "module-load") / USED["widesparse"]
    pl = med("plain100k", "module-load") / USED["plain100k"]
    w("Wide-sparse: %.1f us per used cell (10,000 used); plain100k: %.1f us per cell.\n" % (ws * 1e6, pl * 1e6))
    tg.append(("wide-sparse load per used cell vs plain100k (<= 1)", ws / pl, 1.0))
    if "probe-tiny" in probes:
        # the same comparison without what every load pays, and without
        # what widesparse's styled grid costs on its own
        fx = med("probe-tiny", "module-load")
        pnet = med("plain100k", "module-load") - fx   # plain100k beyond the fixed cost
        plm = pnet / USED["plain100k"]
        wsm = med("widesparse", "module-load") - fx
        tg.append(("wide-sparse load beyond probe-tiny's, per used cell, vs plain100k's likewise (for reference)", wsm / USED["widesparse"] / plm, 1.0))
        if "probe-widetail" in probes:
            rest = med("widesparse", "module-load") - med("probe-widetail", "module-load")
            tg.append(("wide-sparse load beyond probe-widetail's, per used cell, vs plain100k's beyond probe-tiny's (for reference)", rest / USED["widesparse"] / plm, 1.0))
            tg.append(("the same per host cell made, %d vs %d (for reference)" % (made["widesparse"][0], made["plain100k"][0]),
                       (rest / made["widesparse"][0]) / (pnet / made["plain100k"][0]), 1.0))
for f in order:
    if (f, "module-convert:save") not in rows:
        continue
    lim = "<= 1" if f == "plain1m" else "for reference, the target is plain1m's"
    tg.append(("%s save step minus 2 s wait vs load step, one convert process (%s)" % (f, lim),
               (med(f, "module-convert:save") - WAIT) / med(f, "module-convert:load"), 1.0))
for f in order:
    if size[f][1] == 0:
        continue
    tg.append(("%s archive: module-saved vs LibreOffice .ods bytes (<= 1)" % f, size[f][1] / size[f][0], 1.0))
w("| ratio | value | target |")
w("|---|---:|---|")
for name, x, lim in tg:
    w("| %s | %.2f | %s |" % (name, x, verdict(x, lim)))
w("")
met = [n for n, x, l in tg if verdict(x, l) == "met" and "reference" not in n]
notm = [n for n, x, l in tg if verdict(x, l) != "met" and "reference" not in n]
w("Met: " + ("; ".join(met) if met else "none") + ".\n")
w("Not met: " + ("; ".join(notm) if notm else "none") + ".\n")
w("`odshost save` includes reading and parsing the JSON form of the document (host work, shown for reference); the save targets use the save step of `odshost --timings convert`, which is the module's export of the document the load step built, measured in the same process.")
open(out, "w").write("\n".join(o) + "\n")
print("\n".join(o))
PY
rm -rf "$work"
