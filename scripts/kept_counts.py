#!/usr/bin/env python3
"""kept_counts.py -- how much of the comments, document properties, cell
fonts and non-solid borders of a set of ODS files the host keeps.

For every .ods file under the folders given (recursively) it counts

  * from the file itself (content.xml, styles.xml, meta.xml): the comments
    (office:annotation), the document properties (dc:title, dc:description,
    dc:subject, each meta:keyword, meta:initial-creator, dc:creator), the
    cells whose font size or face differs from the document's default font
    (through the cell's style, its parents, or its column's default cell
    style), and the sides of cells drawn with a line other than solid;
  * the same in the host after a load (odshost load --format json: "note"
    of the cells, "properties" of the document, "font_family" and
    "font_size" of the cells beside the page's "font", "border" of the
    cells); a field the host does not write counts 0;
  * the same after a save (odshost convert FILE OUT.ods), counted from
    OUT.ods's own XML as from the file (a property value counts where
    OUT.ods's meta.xml holds its text);

and the load's report lines (odshost's warnings), per kind, beside the
counts of the kinds of what the host has no place for, taken from
content.xml by the rules of the report test (tests/unkept_report_test.cpp).

A comment counts when it has a text.  Cells are those with content: a value type, a formula, a paragraph or a
comment (each repetition of a repeated cell counts).  Fonts are compared
by family (a face's svg:font-family) and by size in points.

    scripts/kept_counts.py [--odshost NAME=PATH]... [--out FILE.md]
                           [--json FILE.json] [--jobs N] FOLDER...

Each --odshost gives a build to measure under a name (default: "today" =
build/bin/odshost).  The table goes to --out (default standard output),
the counts of every file to --json.  Uses lxml where it is installed
(python3-lxml), else Python's own xml.etree.
"""

import argparse
import concurrent.futures
import io
import json
import os
import re
import subprocess
import sys
import tempfile
import zipfile

try:
    from lxml import etree as ET
    HAVE_LXML = True
except ImportError:  # pragma: no cover - the slower reader of Python itself
    import xml.etree.ElementTree as ET
    HAVE_LXML = False

NS = {
    "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
    "style": "urn:oasis:names:tc:opendocument:xmlns:style:1.0",
    "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
    "table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
    "fo": "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0",
    "svg": "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0",
    "meta": "urn:oasis:names:tc:opendocument:xmlns:meta:1.0",
    "dc": "http://purl.org/dc/elements/1.1/",
    "draw": "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0",
    "dr3d": "urn:oasis:names:tc:opendocument:xmlns:dr3d:1.0",
    "calcext": "urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0",
}


def q(name):
    """'table:table-cell' as the readers name it: '{uri}table-cell'."""
    prefix, local = name.split(":")
    return "{%s}%s" % (NS[prefix], local)


def attr(elem, name):
    return elem.get(q(name))


MEASURES = ("comments", "properties", "fonts", "borders")
LO_DEFAULT_POINTS = 10.0

# ---- lengths, families, borders ------------------------------------------

UNIT_POINTS = {"pt": 1.0, "pc": 12.0, "in": 72.0, "cm": 72 / 2.54, "mm": 7.2 / 2.54, "px": 0.75}


def font_size(text):
    """('pt', points) or ('pct', fraction) of an fo:font-size; None."""
    if not text:
        return None
    m = re.fullmatch(r"\s*([0-9]*\.?[0-9]+)\s*(%|[a-zA-Z]+)\s*", text)
    if not m:
        return None
    value = float(m.group(1))
    if value <= 0:
        return None
    if m.group(2) == "%":
        return ("pct", value / 100)
    per = UNIT_POINTS.get(m.group(2).lower())
    return ("pt", value * per) if per else None


def first_family(text):
    """The first family of a CSS family list, without its quotes."""
    text = (text or "").strip()
    if text[:1] in ("'", '"'):
        end = text.find(text[0], 1)
        return text[1:end if end > 0 else len(text)]
    return text.split(",")[0].strip()


BORDER_SIDES = ("left", "right", "bottom", "top")
NON_SOLID = {"dashed", "dotted", "double", "groove", "ridge", "inset", "outset", "fine-dashed",
             "dash-dot", "dash-dot-dot", "double-thin"}


def non_solid(value):
    """TRUE for a border value that draws a line of another kind than solid."""
    if not value:
        return False
    words = value.lower().split()
    if any(w in ("none", "hidden") for w in words):
        return False
    if any((w[0].isdigit() or w[0] == ".") and leading_number(w) == 0 for w in words):
        return False
    return any(w in NON_SOLID for w in words)


# ---- styles ----------------------------------------------------------------


class Styles:
    """The cell styles of a file: by name, each with its parent, its own
    size, family and border sides, and the document's default font."""

    def __init__(self):
        self.faces = {}       # face name -> family
        self.styles = {}      # name -> dict(parent, size, family, borders)
        self.default = {"size": None, "family": None}      # table-cell default-style
        self.named_default = {"size": None, "family": None}

    def read_faces(self, decls):
        for f in decls.iter(q("style:font-face")):
            name = attr(f, "style:name")
            if name:
                self.faces[name] = first_family(attr(f, "svg:font-family") or name)

    def props(self, style):
        own = {"size": None, "family": None, "borders": {}}
        for t in style.iter(q("style:text-properties")):
            s = font_size(attr(t, "fo:font-size"))
            if s:
                own["size"] = s
            name = attr(t, "style:font-name")
            if name:
                own["family"] = self.faces.get(name, name)
            elif attr(t, "fo:font-family"):
                own["family"] = first_family(attr(t, "fo:font-family"))
        for c in style.iter(q("style:table-cell-properties")):
            every = attr(c, "fo:border")
            for side in BORDER_SIDES:
                v = attr(c, "fo:border-" + side)
                if v is None:
                    v = every
                if v is not None:
                    own["borders"][side] = v
        return own

    def read_section(self, section):
        for st in section:
            if st.tag == q("style:default-style") and attr(st, "style:family") == "table-cell":
                p = self.props(st)
                self.default = {"size": p["size"], "family": p["family"]}
            elif st.tag == q("style:style") and attr(st, "style:family") == "table-cell":
                p = self.props(st)
                p["parent"] = attr(st, "style:parent-style-name")
                name = attr(st, "style:name")
                self.styles[name] = p
                if name == "Default":
                    self.named_default = {"size": p["size"], "family": p["family"]}

    def default_font(self):
        """(points, family) of the document's default cell font."""
        size = self.named_default["size"] or self.default["size"]
        points = size[1] if size and size[0] == "pt" else LO_DEFAULT_POINTS
        family = self.named_default["family"] or self.default["family"]
        return points, family

    def resolved(self, name, memo):
        """(points or None, family or None, {side: value}) a style gives."""
        if name in memo:
            return memo[name]
        memo[name] = (None, None, {})   # a loop of parents ends here
        st = self.styles.get(name)
        if st is None:
            return memo[name]
        parent = self.resolved(st["parent"], memo) if st.get("parent") else (None, None, {})
        points = None
        if st["size"]:
            kind, v = st["size"]
            if kind == "pt":
                points = v
            else:
                base = parent[0] if parent[0] is not None else self.default_font()[0]
                points = base * v
        else:
            points = parent[0]
        family = st["family"] if st["family"] else parent[1]
        borders = dict(parent[2])
        borders.update(st["borders"])
        memo[name] = (points, family, borders)
        return memo[name]


# ---- counting one archive's XML -------------------------------------------

def count_meta(zf):
    """The property values of meta.xml: [(kind, text)]."""
    try:
        data = zf.read("meta.xml")
    except KeyError:
        return []
    root = ET.fromstring(data)
    out = []
    for name in ("dc:title", "dc:description", "dc:subject", "meta:keyword", "meta:initial-creator",
                 "dc:creator"):
        for e in root.iter(q(name)):
            text = "".join(e.itertext()).strip()
            if text:
                out.append((name, text))
    return out


DRAWING = {q("draw:" + s) for s in ("frame", "rect", "line", "polyline", "polygon", "regular-polygon", "path",
                                     "circle", "ellipse", "g", "page-thumbnail", "measure", "caption",
                                     "connector", "control", "custom-shape")} | {q("dr3d:scene")}
UNKEPT_KINDS = ("merged", "drawings", "diagonals", "validity", "conditional", "hidden", "links", "protected",
                "database", "pivot")


def repeat(value, limit):
    try:
        n = int(re.match(r"[0-9]+", value).group(0)) if value else 1
    except AttributeError:
        n = 1
    return max(1, min(n, limit))


def leading_number(word):
    """The number a word begins with, as strtod reads it (0 for none)."""
    m = re.match(r"[0-9]*\.?[0-9]+|[0-9]+", word)
    return float(m.group(0)) if m else 0.0


def draws_line(value):
    """A border value that draws a line: some words, no style "none" or
    "hidden" among them, and no width of zero."""
    words = (value or "").split()
    for w in words:
        if w.lower() in ("none", "hidden"):
            return False
        if (w[0].isdigit() or w[0] == ".") and leading_number(w) == 0:
            return False
    return bool(words)


def count_archive(path):
    """The counts of an archive's own XML: comments, properties, fonts,
    borders, the kinds the host has no place for, and the property values."""
    zf = zipfile.ZipFile(path)
    styles = Styles()
    try:
        sroot = ET.fromstring(zf.read("styles.xml"))
        for decls in sroot.iter(q("office:font-face-decls")):
            styles.read_faces(decls)
        for section in sroot.iter(q("office:styles")):
            styles.read_section(section)
    except KeyError:
        pass
    meta = count_meta(zf)
    counts = {"comments": 0, "properties": len(meta), "fonts": 0, "borders": 0}
    unkept = dict.fromkeys(UNKEPT_KINDS, 0)
    style_maps = 0
    def_points, def_family = styles.default_font()
    memo = {}

    def differs(stylename):
        points, family, _ = styles.resolved(stylename, memo)
        if points is not None and abs(points - def_points) > 0.005:
            return True
        return family is not None and family != def_family

    def non_solid_sides(stylename):
        return sum(1 for v in styles.resolved(stylename, memo)[2].values() if non_solid(v))

    columns = []          # [(first column, last column, default cell style)]
    col = 0               # the next column of the table's column list / row
    row_repeat = 1
    drawing_depth = 0
    depth = 0
    in_style_depth = None
    kwargs = {"events": ("start", "end")}
    if HAVE_LXML:
        kwargs["huge_tree"] = True
    with zf.open("content.xml") as stream:
        stack = []
        for event, elem in ET.iterparse(stream, **kwargs):
            tag = elem.tag
            if event == "start":
                stack.append(elem)
                depth += 1
                if tag in DRAWING:
                    if drawing_depth == 0:
                        unkept["drawings"] += 1
                    drawing_depth += 1
                elif tag == q("text:a"):
                    if drawing_depth == 0:
                        unkept["links"] += 1
                elif tag == q("style:style"):
                    in_style_depth = depth
                elif tag == q("style:map"):
                    if in_style_depth is not None and depth == in_style_depth + 1:
                        style_maps += 1
                elif tag == q("table:content-validation"):
                    unkept["validity"] += 1
                elif tag == q("calcext:conditional-format"):
                    unkept["conditional"] += 1
                elif tag == q("table:database-range"):
                    unkept["database"] += 1
                elif tag == q("table:data-pilot-table"):
                    unkept["pivot"] += 1
                elif tag == q("table:table"):
                    if attr(elem, "table:protected") == "true":
                        unkept["protected"] += 1
                    columns, col = [], 0
                elif tag == q("table:table-column"):
                    n = repeat(attr(elem, "table:number-columns-repeated"), 16384)
                    columns.append((col, col + n - 1, attr(elem, "table:default-cell-style-name")))
                    col += n
                    if attr(elem, "table:visibility") in ("collapse", "filter"):
                        unkept["hidden"] += n
                elif tag == q("table:table-row"):
                    row_repeat = repeat(attr(elem, "table:number-rows-repeated"), 1048576)
                    if attr(elem, "table:visibility") in ("collapse", "filter"):
                        unkept["hidden"] += row_repeat
                    col = 0
                elif tag == q("style:table-cell-properties"):
                    for d in ("style:diagonal-bl-tr", "style:diagonal-tl-br"):
                        if draws_line(attr(elem, d)):
                            unkept["diagonals"] += 1
                continue
            # end of an element
            depth -= 1
            stack.pop()
            if tag in DRAWING:
                drawing_depth -= 1
            elif tag == q("style:style"):
                in_style_depth = None
            elif tag == q("office:annotation"):
                # a comment with a text (an empty one shows nothing and is not one)
                if any("".join(p.itertext()).strip() for p in elem.iter(q("text:p"))):
                    counts["comments"] += 1
            elif tag == q("office:font-face-decls"):
                styles.read_faces(elem)
            elif tag == q("office:automatic-styles"):
                styles.read_section(elem)
                memo.clear()
            elif tag in (q("table:table-cell"), q("table:covered-table-cell")):
                n = repeat(attr(elem, "table:number-columns-repeated"), 16384)
                if tag == q("table:table-cell") and (
                        repeat(attr(elem, "table:number-columns-spanned"), 16384) > 1
                        or repeat(attr(elem, "table:number-rows-spanned"), 1048576) > 1):
                    unkept["merged"] += 1
                content = (attr(elem, "office:value-type") is not None or attr(elem, "table:formula") is not None
                           or elem.find(q("text:p")) is not None or elem.find(q("office:annotation")) is not None)
                if content and tag == q("table:table-cell") and len(stack) >= 1 and \
                        stack[-1].tag == q("table:table-row"):
                    name = attr(elem, "table:style-name")
                    if name is None:
                        for first, last, default in columns:
                            if first <= col <= last:
                                name = default
                                break
                    cells = n * row_repeat
                    if name is not None:
                        if differs(name):
                            counts["fonts"] += cells
                        counts["borders"] += cells * non_solid_sides(name)
                col += n
                if stack and stack[-1].tag == q("table:table-row"):
                    stack[-1].remove(elem)   # keeps the memory of a row small
            elif tag == q("table:table-row"):
                if stack:
                    stack[-1].remove(elem)
    if unkept["conditional"] == 0:
        unkept["conditional"] = style_maps
    return counts, unkept, meta


# ---- counting what the host holds ----------------------------------------

CREATORS = ("meta:initial-creator", "dc:creator")


def kept_values(meta, saved):
    """How many of the file's property values (meta) a saved meta.xml
    (saved) holds, each with its text under its own element (an author
    under either of the two author elements)."""
    there = {}
    for kind, text in saved:
        there.setdefault("creator" if kind in CREATORS else kind, set()).add(text.strip())
    return sum(1 for kind, text in meta if text.strip() in there.get("creator" if kind in CREATORS else kind, ()))


def count_host_json(doc, meta):
    """The counts of a document in odshost's JSON; meta the file's property
    values, each counted when the host holds its text."""
    counts = {"comments": 0, "properties": 0, "fonts": 0, "borders": 0}
    props = doc.get("properties") or {}
    fields = {
        "dc:title": [props.get("title", "")],
        "dc:description": [props.get("note", "")],
        "dc:subject": (props.get("catchwords", "") or "").split("\n")[:1],
        "meta:keyword": [k for line in (props.get("catchwords", "") or "").split("\n") for k in line.split(", ")],
        "meta:initial-creator": (props.get("author", "") or "").split("\n"),
        "dc:creator": (props.get("author", "") or "").split("\n"),
    }
    for kind, text in meta:
        if text.strip() in [t.strip() for t in fields.get(kind, [])]:
            counts["properties"] += 1
    for page in doc.get("pages", []):
        font = page.get("font") or {}
        def_points = font.get("points", LO_DEFAULT_POINTS)
        def_family = font.get("family")
        for c in page.get("cells", []):
            content = c.get("input", "") != "" or "note" in c
            if c.get("note", "").strip():
                counts["comments"] += 1
            if not content:
                continue
            points = c.get("font_size", def_points)
            family = c.get("font_family", def_family)
            if abs(points - def_points) > 0.005 or (family is not None and family != def_family):
                counts["fonts"] += 1
            for b in c.get("border", []):
                if (b >> 5) != 0 and (b & 0x1F) != 0:
                    counts["borders"] += 1
    return counts


WARNING = re.compile(r"^odshost: warning: .*?: ([0-9]+) (.*)$")


def report_lines(stderr):
    """{message without its count: count} of odshost's warnings."""
    out = {}
    for line in stderr.splitlines():
        m = WARNING.match(line)
        if m:
            out[m.group(2)] = out.get(m.group(2), 0) + int(m.group(1))
    return out


def run_build(odshost, path, meta, workdir, timeout, max_cells):
    """What one build keeps of path: its counts after a load and after a
    save, its report lines, and what failed."""
    result = {"load": None, "save": None, "reports": {}, "errors": []}
    try:
        p = subprocess.run([odshost, "--tick", "0", "--max-cells", str(max_cells), "load", path, "--format", "json"],
                           capture_output=True, timeout=timeout)
        result["reports"] = report_lines(p.stderr.decode("utf-8", "replace"))
        if p.returncode == 0:
            result["load"] = count_host_json(json.loads(p.stdout.decode("utf-8", "replace")), meta)
        else:
            result["errors"].append("load exit %d" % p.returncode)
    except subprocess.TimeoutExpired:
        result["errors"].append("load timed out")
    out = os.path.join(workdir, "saved.ods")
    try:
        p = subprocess.run([odshost, "--tick", "0", "--max-cells", str(max_cells), "convert", path, out],
                           capture_output=True, timeout=timeout)
        if p.returncode == 0:
            counts, _, saved_meta = count_archive(out)
            counts["properties"] = kept_values(meta, saved_meta)
            result["save"] = counts
        else:
            result["errors"].append("convert exit %d" % p.returncode)
    except subprocess.TimeoutExpired:
        result["errors"].append("convert timed out")
    except Exception as e:  # a saved file the counter cannot read
        result["errors"].append("saved file: %s" % e)
    return result


def measure(path, builds, timeout, max_cells):
    entry = {"file": path, "errors": []}
    try:
        counts, unkept, meta = count_archive(path)
    except Exception as e:
        entry["errors"].append("file: %s" % e)
        counts, unkept, meta = None, None, []
    entry["file_counts"] = counts
    entry["unkept"] = unkept
    entry["builds"] = {}
    for name, odshost in builds:
        with tempfile.TemporaryDirectory(prefix="kept-") as work:
            entry["builds"][name] = run_build(odshost, path, meta, work, timeout, max_cells)
    return entry


# ---- the table ---------------------------------------------------------------

REPORT_OF_KIND = {
    "merged": "merged ranges were not kept (their content is in the first cell)",
    "drawings": "drawings (images, charts, shapes) were not kept",
    "diagonals": "diagonal border lines of cell styles were not kept",
    "validity": "validity rules were not kept",
    "conditional": "conditional formats were not kept",
    "hidden": "hidden or filtered rows and columns were not kept hidden (they are shown)",
    "links": "link targets were not kept (their text is)",
    "protected": "protected sheets were not kept protected",
    "database": "database ranges and their filters were not kept",
    "pivot": "pivot tables were not kept (their cells are)",
}


def table(entries, builds, title):
    lines = []
    files = [e for e in entries if e["file_counts"] is not None]
    lines.append("### %s: %d files (%d the counter could read)" % (title, len(entries), len(files)))
    lines.append("")
    head = "| | in the files |"
    rule = "|---|---:|"
    for name, _ in builds:
        head += " %s: load | %s: save |" % (name, name)
        rule += "---:|---:|"
    lines.append(head)
    lines.append(rule)
    labels = {"comments": "comments (office:annotation)", "properties": "document properties (values)",
              "fonts": "cells with a font other than the default", "borders": "non-solid border sides of cells"}
    for m in MEASURES:
        row = "| %s | %d |" % (labels[m], sum(e["file_counts"][m] for e in files))
        for name, _ in builds:
            load = sum((e["builds"][name]["load"] or {}).get(m, 0) for e in files)
            save = sum((e["builds"][name]["save"] or {}).get(m, 0) for e in files)
            row += " %d | %d |" % (load, save)
        lines.append(row)
    row = "| files with any of them | %d |" % sum(1 for e in files if any(e["file_counts"][m] for m in MEASURES))
    for name, _ in builds:
        for stage in ("load", "save"):
            row += " %d |" % sum(1 for e in files if any((e["builds"][name][stage] or {}).get(m, 0) for m in MEASURES))
    lines.append(row)
    failed = {name: sum(1 for e in entries if e["builds"][name]["errors"]) for name, _ in builds}
    lines.append("")
    lines.append("Files a build could not load or save: " +
                 ", ".join("%s %d" % (n, c) for n, c in failed.items()) + ".")
    for name, _ in builds:
        for e in entries:
            if e["builds"][name]["errors"]:
                lines.append("- %s: %s: %s" % (name, os.path.relpath(e["file"]), "; ".join(e["builds"][name]["errors"])))
    lines.append("")
    lines.append("Files where a load or a save of a build holds less than the file (measure: file / load / save):")
    lines.append("")
    for name, _ in builds:
        short = []
        for e in files:
            b = e["builds"][name]
            gaps = ["%s %d/%d/%d" % (m, e["file_counts"][m], (b["load"] or {}).get(m, 0), (b["save"] or {}).get(m, 0))
                    for m in MEASURES
                    if (b["load"] or {}).get(m, 0) != e["file_counts"][m] or (b["save"] or {}).get(m, 0) != e["file_counts"][m]]
            if gaps:
                short.append("- %s: %s: %s" % (name, os.path.relpath(e["file"]), ", ".join(gaps)))
        lines += short if len(short) <= 40 else short[:40] + ["- %s: and %d files more" % (name, len(short) - 40)]
    lines.append("")
    # report lines per kind beside the counts of content.xml
    lines.append("Report lines of a load, per kind (totals of their counts), beside the counts taken from "
                 "content.xml by the report test's rules:")
    lines.append("")
    head = "| kind | content.xml |"
    rule = "|---|---:|"
    for name, _ in builds:
        head += " %s |" % name
        rule += "---:|"
    lines.append(head)
    lines.append(rule)
    for kind in UNKEPT_KINDS:
        row = "| %s | %d |" % (REPORT_OF_KIND[kind], sum(e["unkept"][kind] for e in files))
        for name, _ in builds:
            row += " %d |" % sum(e["builds"][name]["reports"].get(REPORT_OF_KIND[kind], 0) for e in files)
        lines.append(row)
    others = set()
    for e in entries:
        for name, _ in builds:
            others.update(k for k in e["builds"][name]["reports"] if k not in REPORT_OF_KIND.values())
    for message in sorted(others):
        row = "| %s | |" % message
        for name, _ in builds:
            row += " %d |" % sum(e["builds"][name]["reports"].get(message, 0) for e in entries)
        lines.append(row)
    lines.append("")
    return lines


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("folders", nargs="+")
    ap.add_argument("--odshost", action="append", default=[], metavar="NAME=PATH")
    ap.add_argument("--out")
    ap.add_argument("--json")
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--timeout", type=int, default=600)
    ap.add_argument("--max-cells", type=int, default=500000,
                    help="odshost's cell limit (default 500000, the corpus tests' own)")
    args = ap.parse_args()
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    builds = [tuple(b.split("=", 1)) for b in args.odshost] or [("today", os.path.join(here, "build/bin/odshost"))]
    groups = []
    for folder in args.folders:
        paths = sorted(os.path.join(d, f) for d, _, fs in os.walk(folder) for f in fs if f.endswith(".ods"))
        groups.append((folder, paths))
    results = {}
    with concurrent.futures.ProcessPoolExecutor(max_workers=args.jobs) as pool:
        futures = {pool.submit(measure, p, builds, args.timeout, args.max_cells): p
                   for _, paths in groups for p in paths}
        for f in concurrent.futures.as_completed(futures):
            results[futures[f]] = f.result()
            print("kept_counts: %s" % futures[f], file=sys.stderr)
    lines = ["## Kept over %s" % ", ".join(g for g, _ in groups), "",
             "Builds: " + ", ".join("%s = `%s`" % b for b in builds) + "; odshost's cell limit %d." % args.max_cells,
             ""]
    for folder, paths in groups:
        lines += table([results[p] for p in paths], builds, folder)
    text = "\n".join(lines) + "\n"
    if args.out:
        with open(args.out, "w") as f:
            f.write(text)
    else:
        sys.stdout.write(text)
    if args.json:
        with open(args.json, "w") as f:
            json.dump([results[p] for _, paths in groups for p in paths], f, indent=1)


if __name__ == "__main__":
    main()
