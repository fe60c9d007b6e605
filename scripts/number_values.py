#!/usr/bin/env python3
"""number_values.py -- counts how the number cells of ODS files arrive in the
reference host.

    scripts/number_values.py [--odshost PATH] [--language NAME] [--list N] FILE.ods|DIR...
    scripts/number_values.py --saved ORIGINAL.ods SAVED.ods

For every cell of value type float, percentage or currency (any letter case)
that holds no formula, the file's office:value is read from content.xml with
Python's own XML parser (not the module's scanner) and compared with what
`odshost load FILE --format json` gives at the same sheet, row and column:

  equal        a number cell (type 2) whose value is the file's value exactly
  as text      a text cell (type 1 or 3)
  other value  a number cell with another value
  empty        an empty cell (type 0)
  missing      no host cell there (apart: in a row of a repeated row
               element other than its last)

A number cell's host value is its input read as the host reads one (a
decimal comma or point).  Repeated columns and rows count once per cell
they stand for, up to the host's sheet size (16384 columns, 1048576 rows);
cells beyond it, covered cells and cells without an office:value are
counted apart and not compared.  With --list N the first N differing cells
of each file are printed.  The exit code is 0.

With --saved, the number cells of ORIGINAL.ods are looked up in SAVED.ods
(a save of what the host loaded from it), both read with the same parser:
each must be a number cell there whose office:value reads as the same
double.  Value types that changed are counted (the host keeps no number
formats, so a percentage or currency cell comes back as float).  The exit
code is 1 when a value differs or a cell is missing, 2 when a file cannot
be read, else 0.
"""
import argparse
import json
import os
import subprocess
import sys
import zipfile
import xml.etree.ElementTree as ET

MAX_COLUMNS = 16384
MAX_ROWS = 1048576
NUMBER_TYPES = {"float", "percentage", "currency"}
CATEGORIES = ["equal", "as text", "other value", "empty", "missing in a repeated row", "missing"]

NS = {
    "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
    "table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
    "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
}


def q(prefix, name):
    return "{%s}%s" % (NS[prefix], name)


T_TABLE = q("table", "table")
T_ROW = q("table", "table-row")
T_CELL = q("table", "table-cell")
T_COVERED = q("table", "covered-table-cell")
A_VALUE_TYPE = q("office", "value-type")
A_VALUE = q("office", "value")
A_FORMULA = q("table", "formula")
A_COLS = q("table", "number-columns-repeated")
A_ROWS = q("table", "number-rows-repeated")
ROW_GROUPS = {q("table", n) for n in ("table-row-group", "table-header-rows", "table-rows")}


def repeat(elem, attr):
    try:
        n = int(elem.get(attr, "1"))
    except ValueError:
        return 1
    return max(n, 1)


def paragraph(cell):
    """The cell's text as LibreOffice shows it in its first paragraph (for the
    listing only)."""
    p = cell.find(q("text", "p"))
    return "".join(p.itertext()) if p is not None else ""


def rows_of(container):
    """The row elements of a table in order, through row groups."""
    for child in container:
        if child.tag == T_ROW:
            yield child
        elif child.tag in ROW_GROUPS:
            yield from rows_of(child)


def file_numbers(path):
    """{(sheet, row, col): (value, shown)} of the number cells, and the
    counts of what is not compared."""
    with zipfile.ZipFile(path) as z:
        data = z.read("content.xml")
        manifest = z.read("META-INF/manifest.xml") if "META-INF/manifest.xml" in z.namelist() else b""
    if b"encryption-data" in manifest:
        raise ValueError("encrypted")
    root = ET.fromstring(data)
    sheets = set()
    for body in root.iter(q("office", "spreadsheet")):
        sheets.update(t for t in body if t.tag == T_TABLE)
    cells = {}
    apart = {"covered": 0, "beyond the sheet": 0, "no office:value": 0, "formula": 0}
    sheet = 0
    # the sheets: the tables of office:spreadsheet (a DDE link's cached
    # table is none)
    for table in root.iter(T_TABLE):
        if table not in sheets:
            continue
        sheet += 1
        row = 0
        for r in rows_of(table):
            nrows = repeat(r, A_ROWS)
            col = 0
            for c in r:
                if c.tag not in (T_CELL, T_COVERED):
                    continue
                ncols = repeat(c, A_COLS)
                vt = c.get(A_VALUE_TYPE)
                if vt is not None and vt.lower() in NUMBER_TYPES:
                    inside_cols = max(0, min(col + ncols, MAX_COLUMNS) - col)
                    inside_rows = max(0, min(row + nrows, MAX_ROWS) - row)
                    inside = inside_cols * inside_rows
                    outside = ncols * nrows - inside
                    if c.get(A_FORMULA) is not None:
                        apart["formula"] += inside
                    elif c.tag == T_COVERED:
                        apart["covered"] += inside
                    elif c.get(A_VALUE) is None:
                        apart["no office:value"] += inside
                    else:
                        value = float(c.get(A_VALUE))
                        shown = paragraph(c)
                        last = row + inside_rows
                        for rr in range(row + 1, last + 1):
                            for cc in range(col + 1, col + inside_cols + 1):
                                cells[(sheet, rr, cc)] = (value, shown, rr < row + nrows, vt)
                    apart["beyond the sheet"] += outside
                col += ncols
            row += nrows
    return cells, apart


def host_cells(path, odshost, language):
    cmd = [odshost]
    if language:
        cmd += ["--language", language]
    cmd += ["load", path, "--format", "json"]
    run = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if run.returncode != 0:
        return None, run.stderr.decode("utf-8", "replace").strip()
    doc = json.loads(run.stdout.decode("utf-8", "replace"))
    out = {}
    for s, page in enumerate(doc["pages"], start=1):
        for c in page["cells"]:
            out[(s, c["row"], c["col"])] = (c["type"], c["input"])
    return out, ""


def host_value(text):
    try:
        return float(text.replace(",", "."))
    except ValueError:
        return None


def cell_name(col, row):
    name = ""
    while col > 0:
        col, rest = divmod(col - 1, 26)
        name = chr(ord("A") + rest) + name
    return "%s%d" % (name, row)


def compare_saved(original, saved):
    try:
        before, _ = file_numbers(original)
        after, _ = file_numbers(saved)
    except (zipfile.BadZipFile, KeyError, ValueError, ET.ParseError) as e:
        print("not read: %s" % e)
        return 2
    kept = 0
    retyped = {}
    bad = []
    for key in sorted(before):
        value, shown, _, vt = before[key]
        got = after.get(key)
        where = "sheet %d %s" % (key[0], cell_name(key[2], key[1]))
        if got is None:
            bad.append("%s: %r (shown %r) is no number cell in the saved file" % (where, value, shown))
        elif got[0] != value:
            bad.append("%s: %r saved as %r" % (where, value, got[0]))
        else:
            kept += 1
            if got[3] != vt:
                change = "%s -> %s" % (vt, got[3])
                retyped[change] = retyped.get(change, 0) + 1
    print("%d number cells: %d keep their value%s" % (len(before), kept, "".join(
        "; value type %s: %d" % (k, v) for k, v in sorted(retyped.items()))))
    for line in bad:
        print("  " + line)
    return 1 if bad else 0


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--odshost", default=os.path.join(here, "..", "build", "bin", "odshost"))
    ap.add_argument("--language", default="")
    ap.add_argument("--list", type=int, default=0)
    ap.add_argument("--saved", action="store_true")
    ap.add_argument("paths", nargs="+")
    args = ap.parse_args()
    if args.saved:
        if len(args.paths) != 2:
            ap.error("--saved takes ORIGINAL.ods and SAVED.ods")
        return compare_saved(args.paths[0], args.paths[1])

    files = []
    for p in args.paths:
        if os.path.isdir(p):
            for d, _, names in os.walk(p):
                files += [os.path.join(d, n) for n in names if n.endswith(".ods")]
        else:
            files.append(p)
    files.sort()

    total = dict.fromkeys(CATEGORIES, 0)
    total_apart = {}
    failed = []
    for f in files:
        try:
            numbers, apart = file_numbers(f)
        except (zipfile.BadZipFile, KeyError, ValueError, ET.ParseError) as e:
            failed.append((f, "not read: %s" % e))
            continue
        for k, v in apart.items():
            total_apart[k] = total_apart.get(k, 0) + v
        if not numbers:
            continue
        host, err = host_cells(f, args.odshost, args.language)
        if host is None:
            failed.append((f, "odshost failed: %s" % err))
            continue
        counts = dict.fromkeys(CATEGORIES, 0)
        listed = []
        for key in sorted(numbers):
            value, shown, repeated, _ = numbers[key]
            h = host.get(key)
            if h is None:
                cat = "missing in a repeated row" if repeated else "missing"
            elif h[0] == 2:
                cat = "equal" if host_value(h[1]) == value else "other value"
            elif h[0] in (1, 3):
                cat = "as text"
            elif h[0] == 0:
                cat = "empty"
            else:
                cat = "other value"
            counts[cat] += 1
            if cat != "equal" and len(listed) < args.list:
                listed.append("    sheet %d %s: file %r shown %r, host %s" % (
                    key[0], cell_name(key[2], key[1]), value, shown,
                    "none" if h is None else "type %d %r" % h))
        for k in CATEGORIES:
            total[k] += counts[k]
        if counts["equal"] != len(numbers) or args.list:
            print("%s: %d number cells, %s" % (os.path.relpath(f), len(numbers), ", ".join(
                "%s %d" % (k, counts[k]) for k in CATEGORIES if counts[k])))
            for line in listed:
                print(line)
    n = sum(total.values())
    print("total: %d number cells in %d files: %s" % (n, len(files), ", ".join(
        "%s %d" % (k, total[k]) for k in CATEGORIES)))
    print("not compared: %s" % ", ".join("%s %d" % (k, v) for k, v in sorted(total_apart.items())))
    for f, why in failed:
        print("%s: %s" % (os.path.relpath(f), why))
    return 0


if __name__ == "__main__":
    sys.exit(main())
