#!/usr/bin/env python3
# timed.py -- runs one command under /usr/bin/time and writes its wall time
# (monotonic clock, microsecond resolution) and its peak resident memory
# (KiB, as /usr/bin/time reports it) to a file: "SECONDS KIB". Used by
# run.sh, where the 10 ms steps of /usr/bin/time's own clock would hide the
# small files' differences. The peak comes from /usr/bin/time because a
# process started by this script would carry the script's own peak. The
# wall time includes the start of /usr/bin/time, the same for every command.
# Usage: timed.py OUTFILE CMD [ARG ...]; exits with the command's code.
import os
import sys
import time

out, cmd = sys.argv[1], sys.argv[2:]
mem = out + ".kib"
t0 = time.perf_counter()
pid = os.posix_spawn("/usr/bin/time", ["/usr/bin/time", "-f", "%M", "-o", mem] + cmd, os.environ)
_, status = os.waitpid(pid, 0)
wall = time.perf_counter() - t0
lines = open(mem).read().split()
kib = int(lines[-1]) if lines and lines[-1].isdigit() else 0
with open(out, "w") as f:
    f.write("%.6f %d\n" % (wall, kib))
code = os.waitstatus_to_exitcode(status)
sys.exit(code if code >= 0 else 128 - code)   # a signal: 128 + its number
