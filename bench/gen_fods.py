#!/usr/bin/env python3
# gen_fods.py -- writes the flat ODS sources of the benchmarks (see docstring).
"""gen_fods.py -- writes the flat ODS (.fods) sources of the load/save
benchmarks, deterministically (no randomness, nothing from the clock):
plain text and numbers, styled cells, formulas, wide sparse sheets, many
distinct cell formats, formatted numbers, dates and times, and two probes
that take the wide sparse load apart.
Usage: gen_fods.py OUTDIR [NAME ...]"""
import datetime
import os
import sys

NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
      'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
      'xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0" '
      'xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2"')

WORDS = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta",
         "theta", "iota", "kappa", "lambda", "omicron", "sigma", "omega"]


def head(f, styles=""):
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n')
    f.write('<office:document %s office:version="1.2" '
            'office:mimetype="application/vnd.oasis.opendocument.spreadsheet">\n' % NS)
    f.write('<office:automatic-styles>\n%s</office:automatic-styles>\n' % styles)
    f.write('<office:body><office:spreadsheet>\n')


def tail(f):
    f.write('</office:spreadsheet></office:body></office:document>\n')


def text_cell(s, style=""):
    st = ' table:style-name="%s"' % style if style else ""
    return '<table:table-cell%s office:value-type="string"><text:p>%s</text:p></table:table-cell>' % (st, s)


def num_cell(v, style=""):
    st = ' table:style-name="%s"' % style if style else ""
    return '<table:table-cell%s office:value-type="float" office:value="%s"><text:p>%s</text:p></table:table-cell>' % (st, v, v)


def value(r, c):
    """Cell (r, c) of the plain grids: even columns text, odd numbers."""
    if c % 2 == 0:
        return text_cell("%s %d" % (WORDS[(r * 7 + c) % len(WORDS)], r))
    if c % 4 == 1:
        return num_cell(r * 10 + c)
    return num_cell("%d.%02d" % (r % 1000, (r * 31 + c) % 100))


def plain(path, rows, cols=10):
    with open(path, "w", encoding="utf-8") as f:
        head(f)
        f.write('<table:table table:name="Data">\n')
        f.write('<table:table-column table:number-columns-repeated="%d"/>\n' % cols)
        for r in range(rows):
            f.write('<table:table-row>%s</table:table-row>\n'
                    % "".join(value(r, c) for c in range(cols)))
        f.write('</table:table>\n')
        tail(f)


def cell_style(name, i):
    """A cell format from index i: font weight/style, colours, borders, alignment."""
    props = []
    if i % 2:
        props.append('fo:background-color="#%06x"' % ((i * 40503) & 0xFFFFFF))
    b = ["0.06pt solid #000000", "1pt solid #ff0000", "2.5pt double #0000ff",
         "0.5pt dashed #008000"][i % 4]
    if i % 3 == 0:
        props.append('fo:border="%s"' % b)
    elif i % 3 == 1:
        props.append('fo:border-bottom="%s" fo:border-left="none"' % b)
    cellp = '<style:table-cell-properties %s/>' % " ".join(props) if props else ""
    para = '<style:paragraph-properties fo:text-align="%s"/>' % ["start", "center", "end"][i % 3]
    tp = ['fo:color="#%06x"' % ((i * 2654435761) & 0xFFFFFF)]
    if i % 5 == 0:
        tp.append('fo:font-weight="bold"')
    if i % 7 == 0:
        tp.append('fo:font-style="italic"')
    if i % 11 == 0:
        tp.append('style:text-underline-style="solid" style:text-underline-width="auto" style:text-underline-color="font-color"')
    tp.append('fo:font-size="%dpt"' % (8 + i % 9))
    return ('<style:style style:name="%s" style:family="table-cell">%s%s'
            '<style:text-properties %s/></style:style>\n' % (name, cellp, para, " ".join(tp)))


def styled(path, rows=10000, cols=10, nstyles=200):
    st = "".join(cell_style("ce%d" % i, i) for i in range(nstyles))
    st += "".join('<style:style style:name="co%d" style:family="table-column">'
                  '<style:table-column-properties style:column-width="%.3fcm"/></style:style>\n'
                  % (c, 1.5 + c * 0.37) for c in range(cols))
    st += "".join('<style:style style:name="ro%d" style:family="table-row">'
                  '<style:table-row-properties style:row-height="%.3fcm" style:use-optimal-row-height="false"/></style:style>\n'
                  % (h, 0.45 + h * 0.05) for h in range(16))
    with open(path, "w", encoding="utf-8") as f:
        head(f, st)
        f.write('<table:table table:name="Styled">\n')
        for c in range(cols):
            f.write('<table:table-column table:style-name="co%d"/>\n' % c)
        for r in range(rows):
            cells = []
            for c in range(cols):
                s = "ce%d" % ((r * cols + c) * 7 % nstyles)
                if c % 2 == 0:
                    cells.append(text_cell("%s %d" % (WORDS[(r + c) % len(WORDS)], r), s))
                else:
                    cells.append(num_cell(r * 3 + c, s))
            f.write('<table:table-row table:style-name="ro%d">%s</table:table-row>\n'
                    % (r % 16, "".join(cells)))
        f.write('</table:table>\n')
        tail(f)


def formulas(path, rows=10000):
    """A and B numbers, C..J formulas over them (arithmetic, functions, ranges)."""
    forms = [
        lambda n: "of:=[.A%d]+[.B%d]" % (n, n),
        lambda n: "of:=[.A%d]*[.B%d]-[.C%d]" % (n, n, n),
        lambda n: "of:=SUM([.A%d:.D%d])" % (n, n),
        lambda n: "of:=IF([.A%d]&gt;[.B%d];[.A%d];[.B%d])" % (n, n, n, n),
        lambda n: "of:=ROUND([.E%d]/3;2)" % n,
        lambda n: "of:=MAX([.A%d:.F%d])-MIN([.A%d:.F%d])" % (n, n, n, n),
        lambda n: "of:=AVERAGE([.A$1:.A%d])" % n if n < 50 else "of:=[.G%d]*2" % n,
        lambda n: "of:=ABS([.H%d]-[.A%d])+SQRT([.B%d])" % (n, n, n),
    ]
    with open(path, "w", encoding="utf-8") as f:
        head(f)
        f.write('<table:table table:name="Formulas">\n')
        f.write('<table:table-column table:number-columns-repeated="10"/>\n')
        for r in range(rows):
            n = r + 1
            cells = [num_cell(n), num_cell((n * 37) % 1000)]
            for fm in forms:
                cells.append('<table:table-cell table:formula="%s" office:value-type="float" office:value="0"/>' % fm(n))
            f.write('<table:table-row>%s</table:table-row>\n' % "".join(cells))
        f.write('</table:table>\n')
        tail(f)


WIDE_STYLES = (
    '<style:style style:name="co1" style:family="table-column">'
    '<style:table-column-properties style:column-width="2.258cm"/></style:style>\n'
    '<style:style style:name="ro1" style:family="table-row">'
    '<style:table-row-properties style:row-height="0.452cm" style:use-optimal-row-height="true"/></style:style>\n'
    '<style:style style:name="ce1" style:family="table-cell">'
    '<style:table-cell-properties fo:background-color="#ffffcc"/></style:style>\n'
    '<style:style style:name="ce2" style:family="table-cell">'
    '<style:text-properties fo:font-weight="bold"/></style:style>\n')


def wide_table(f, width):
    """The start of the wide tables: every column with the width style and
    the background colour as its default cell style."""
    f.write('<table:table table:name="Sparse">\n')
    f.write('<table:table-column table:style-name="co1" table:number-columns-repeated="%d" '
            'table:default-cell-style-name="ce1"/>\n' % width)


def styled_empty_rows(n, width):
    """A row element over n rows whose cells have only the background style."""
    return ('<table:table-row table:style-name="ro1" table:number-rows-repeated="%d">'
            '<table:table-cell table:style-name="ce1" table:number-columns-repeated="%d"/>'
            '</table:table-row>\n' % (n, width))


def wide_sparse(path, used_rows=2000, per_row=5, width=1024, height=1048576):
    """Whole-column styles over 1024 columns, long empty runs in each row
    and between rows, a styled empty tail down to the last row: 10,000 used
    cells in a sheet that spans the whole grid."""
    step = width // per_row
    with open(path, "w", encoding="utf-8") as f:
        head(f, WIDE_STYLES)
        wide_table(f, width)
        row = 0
        for u in range(used_rows):
            gap = 1 + (u * 13) % 40          # empty rows before this one
            f.write(styled_empty_rows(gap, width))
            row += gap
            cells, col = [], 0
            for k in range(per_row):
                target = k * step + (u * 7 + k * 3) % (step - 1)
                if target > col:
                    cells.append('<table:table-cell table:style-name="ce1" table:number-columns-repeated="%d"/>' % (target - col))
                if k % 2:
                    cells.append(num_cell(u * 10 + k, "ce2"))
                else:
                    cells.append(text_cell("r%dk%d" % (u, k), "ce2"))
                col = target + 1
            if col < width:
                cells.append('<table:table-cell table:style-name="ce1" table:number-columns-repeated="%d"/>' % (width - col))
            f.write('<table:table-row table:style-name="ro1">%s</table:table-row>\n' % "".join(cells))
            row += 1
        f.write(styled_empty_rows(height - row, width))
        f.write('</table:table>\n')
        tail(f)


def probe_tiny(path):
    """One text cell: a load of it is the fixed cost of a load (process,
    module, unpack, working tree), the part that no cell pays for."""
    with open(path, "w", encoding="utf-8") as f:
        head(f)
        f.write('<table:table table:name="Tiny">\n<table:table-column/>\n')
        f.write('<table:table-row>%s</table:table-row>\n' % text_cell("x"))
        f.write('</table:table>\n')
        tail(f)


def probe_widetail(path, width=1024, height=1048576):
    """The styled grid of widesparse without its values: the same column
    styles (a background colour as the columns' default cell style), one
    row element over every row. What its load costs beyond probe-tiny's is
    what the styled grid alone costs widesparse."""
    with open(path, "w", encoding="utf-8") as f:
        head(f, WIDE_STYLES)
        wide_table(f, width)
        f.write(styled_empty_rows(height, width))
        f.write('</table:table>\n')
        tail(f)


def many_formats(path, n=10000, cols=10):
    st = "".join(cell_style("ce%d" % i, i) for i in range(n))
    with open(path, "w", encoding="utf-8") as f:
        head(f, st)
        f.write('<table:table table:name="Formats">\n')
        f.write('<table:table-column table:number-columns-repeated="%d"/>\n' % cols)
        for r in range(n // cols):
            cells = []
            for c in range(cols):
                i = r * cols + c
                cells.append(num_cell(i, "ce%d" % i) if c % 2 else text_cell("f%d" % i, "ce%d" % i))
            f.write('<table:table-row>%s</table:table-row>\n' % "".join(cells))
        f.write('</table:table>\n')
        tail(f)


# The data styles of formats1m as LibreOffice writes them (ODF 1.2), each
# named by one cell style: euros in German notation, a percent with one
# decimal, a German date, a time, a fixed number with grouping, a number in
# exponent form and a boolean.
FORMAT_STYLES = (
    '<number:currency-style style:name="N1" number:language="de" number:country="DE">'
    '<number:number number:decimal-places="2" number:min-integer-digits="1" number:grouping="true"/>'
    '<number:text> </number:text>'
    '<number:currency-symbol number:language="de" number:country="DE">\u20ac</number:currency-symbol>'
    '</number:currency-style>\n'
    '<number:percentage-style style:name="N2" number:language="de" number:country="DE">'
    '<number:number number:decimal-places="1" number:min-integer-digits="1"/>'
    '<number:text>%</number:text></number:percentage-style>\n'
    '<number:date-style style:name="N3" number:language="de" number:country="DE">'
    '<number:day number:style="long"/><number:text>.</number:text>'
    '<number:month number:style="long"/><number:text>.</number:text>'
    '<number:year number:style="long"/></number:date-style>\n'
    '<number:time-style style:name="N4">'
    '<number:hours number:style="long"/><number:text>:</number:text>'
    '<number:minutes number:style="long"/><number:text>:</number:text>'
    '<number:seconds number:style="long"/></number:time-style>\n'
    '<number:number-style style:name="N5" number:language="en" number:country="US">'
    '<number:number number:decimal-places="2" number:min-integer-digits="1" number:grouping="true"/>'
    '</number:number-style>\n'
    '<number:number-style style:name="N6" number:language="en" number:country="US">'
    '<number:scientific-number number:decimal-places="2" number:min-integer-digits="1" '
    'number:min-exponent-digits="2"/></number:number-style>\n'
    '<number:boolean-style style:name="N7"><number:boolean/></number:boolean-style>\n'
    + "".join('<style:style style:name="ce%d" style:family="table-cell" '
              'style:parent-style-name="Default" style:data-style-name="N%d"/>\n' % (i, i)
              for i in range(1, 8)))


def grouped(n, sep):
    """The digits of the whole number n in groups of three."""
    s = str(n)
    lead = len(s) % 3 or 3
    return sep.join([s[:lead]] + [s[i:i + 3] for i in range(lead, len(s), 3)])


def money(cents, thousands, decimal):
    """A number of cents with two decimals and grouping, and its value."""
    sign = "-" if cents < 0 else ""
    whole, frac = divmod(abs(cents), 100)
    return ("%s%d.%02d" % (sign, whole, frac),
            "%s%s%s%02d" % (sign, grouped(whole, thousands), decimal, frac))


def formatted_cell(r, c):
    """Cell (r, c) of formats1m, in the form LibreOffice writes it: the value
    attributes of its type and the paragraph LibreOffice shows."""
    k = r * 10 + c
    col = c if c < 7 else (0, 2, 4)[c - 7]
    if col == 0:     # euros, a negative amount in every fifth row
        cents = (k * 7919) % 100000000
        if r % 5 == 4:
            cents = -cents
        v, shown = money(cents, ".", ",")
        return ('<table:table-cell table:style-name="ce1" office:value-type="currency" '
                'office:currency="EUR" office:value="%s"><text:p>%s \u20ac</text:p></table:table-cell>'
                % (v, shown))
    if col == 1:     # a percent with one decimal, -100 % to 199.9 %
        t = (k * 389) % 3000 - 1000
        sign = "-" if t < 0 else ""
        whole, frac = divmod(abs(t), 1000)
        v = "%s%d.%03d" % (sign, whole, frac)
        if t == 0:
            v = "0"
        return ('<table:table-cell table:style-name="ce2" office:value-type="percentage" '
                'office:value="%s"><text:p>%s%d,%d%%</text:p></table:table-cell>'
                % (v, sign, abs(t) // 10, abs(t) % 10))
    if col == 2:     # a date between 1950 and 2059
        d = datetime.date(1950, 1, 1) + datetime.timedelta(days=(k * 2039) % 40177)
        return ('<table:table-cell table:style-name="ce3" office:value-type="date" '
                'office:date-value="%s"><text:p>%02d.%02d.%04d</text:p></table:table-cell>'
                % (d.isoformat(), d.day, d.month, d.year))
    if col == 3:     # a time of day to the second
        s = (k * 4099) % 86400
        h, m, sec = s // 3600, s // 60 % 60, s % 60
        return ('<table:table-cell table:style-name="ce4" office:value-type="time" '
                'office:time-value="PT%02dH%02dM%02dS"><text:p>%02d:%02d:%02d</text:p></table:table-cell>'
                % (h, m, sec, h, m, sec))
    if col == 4:     # two decimals with grouping
        cents = (k * 104729) % 10000000000 - 2000000000
        v, shown = money(cents, ",", ".")
        return ('<table:table-cell table:style-name="ce5" office:value-type="float" '
                'office:value="%s"><text:p>%s</text:p></table:table-cell>' % (v, shown))
    if col == 5:     # three significant digits in exponent form
        mant = 100 + (k * 97) % 900
        e = (k * 13) % 61 - 30
        v = repr(float("%de%d" % (mant, e - 2))).replace("e", "E")
        if v.endswith(".0"):
            v = v[:-2]
        if r % 7 == 3:
            v, sign = "-" + v, "-"
        else:
            sign = ""
        return ('<table:table-cell table:style-name="ce6" office:value-type="float" '
                'office:value="%s"><text:p>%s%d.%02dE%s%02d</text:p></table:table-cell>'
                % (v, sign, mant // 100, mant % 100, "-" if e < 0 else "+", abs(e)))
    b = (k * 31) % 3 == 0   # booleans
    return ('<table:table-cell table:style-name="ce7" office:value-type="boolean" '
            'office:boolean-value="%s"><text:p>%s</text:p></table:table-cell>'
            % ("true" if b else "false", "TRUE" if b else "FALSE"))


def formats_grid(path, rows=100000, cols=10):
    """Formatted numbers, dates, times and booleans: columns 0-6 one of each
    kind, 7-9 euros, dates and grouped numbers again."""
    with open(path, "w", encoding="utf-8") as f:
        head(f, FORMAT_STYLES)
        f.write('<table:table table:name="Formats">\n')
        f.write('<table:table-column table:number-columns-repeated="%d"/>\n' % cols)
        for r in range(rows):
            f.write('<table:table-row>%s</table:table-row>\n'
                    % "".join(formatted_cell(r, c) for c in range(cols)))
        f.write('</table:table>\n')
        tail(f)


MAKERS = {
    "plain100k": lambda p: plain(p, 10000),
    "plain1m": lambda p: plain(p, 100000),
    "styled100k": styled,
    "formula100k": formulas,
    "widesparse": wide_sparse,
    "formats10k": many_formats,
    "formats1m": formats_grid,
    # probes: only loaded by run.sh, to take widesparse's cost apart
    "probe-tiny": probe_tiny,
    "probe-widetail": probe_widetail,
}

if __name__ == "__main__":
    out = sys.argv[1]
    names = sys.argv[2:] or list(MAKERS)
    os.makedirs(out, exist_ok=True)
    for name in names:
        MAKERS[name](os.path.join(out, name + ".fods"))
        print(name + ".fods")
