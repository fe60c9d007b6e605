#!/usr/bin/env python3
"""content_cells.py -- the cells of an ODS file as an XML parser reads them.

Usage: content_cells.py FILE.ods

Reads content.xml of the archive with xml.etree (expat: a document that is
not well-formed XML, a raw control character among them, is refused) and
prints one JSON object: per table its name and its cells that hold a value
type, a formula or a paragraph, each with its row and column (from 1, runs
of repeated rows and cells counted), the value attributes as written and
its paragraphs as text (text:s expanded, text:tab a tab, text:line-break a
line feed; "breaks" counts the line-break elements).  Exit code 1 and a
message on standard error when the archive or its XML cannot be read.
"""
import json
import sys
import xml.etree.ElementTree as ET
import zipfile

OFFICE = "urn:oasis:names:tc:opendocument:xmlns:office:1.0"
TABLE = "urn:oasis:names:tc:opendocument:xmlns:table:1.0"
TEXT = "urn:oasis:names:tc:opendocument:xmlns:text:1.0"


def q(ns, name):
    return "{%s}%s" % (ns, name)


def paragraph(p, counts):
    """The text of a paragraph element with its space elements expanded."""
    out = [p.text or ""]
    for child in p:
        if child.tag == q(TEXT, "s"):
            out.append(" " * int(child.get(q(TEXT, "c"), "1")))
        elif child.tag == q(TEXT, "tab"):
            out.append("\t")
        elif child.tag == q(TEXT, "line-break"):
            out.append("\n")
            counts["breaks"] += 1
        else:
            out.append(paragraph(child, counts))
        out.append(child.tail or "")
    return "".join(out)


def main():
    try:
        with zipfile.ZipFile(sys.argv[1]) as z:
            root = ET.fromstring(z.read("content.xml"))
    except Exception as e:  # the message is the test's finding
        print("content.xml: %s" % e, file=sys.stderr)
        return 1
    counts = {"breaks": 0}
    tables = []
    for table in root.iter(q(TABLE, "table")):
        cells = []
        row = 0
        for r in table.iter(q(TABLE, "table-row")):
            row += 1
            col = 0
            for c in r:
                if c.tag not in (q(TABLE, "table-cell"), q(TABLE, "covered-table-cell")):
                    continue
                col += 1
                paras = [paragraph(p, counts) for p in c.findall(q(TEXT, "p"))]
                attrs = {
                    "type": c.get(q(OFFICE, "value-type")),
                    "value": c.get(q(OFFICE, "value")),
                    "string": c.get(q(OFFICE, "string-value")),
                    "boolean": c.get(q(OFFICE, "boolean-value")),
                    "formula": c.get(q(TABLE, "formula")),
                }
                if paras or attrs["type"] is not None or attrs["formula"] is not None:
                    cell = {"row": row, "col": col, "paras": paras}
                    cell.update({k: v for k, v in attrs.items() if v is not None})
                    cells.append(cell)
                col += int(c.get(q(TABLE, "number-columns-repeated"), "1")) - 1
            row += int(r.get(q(TABLE, "number-rows-repeated"), "1")) - 1
        tables.append({"name": table.get(q(TABLE, "name")), "cells": cells})
    json.dump({"tables": tables, "breaks": counts["breaks"]}, sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main())
