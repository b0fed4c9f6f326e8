#!/usr/bin/python3
"""Writes the .fods sources of the attribute import fixtures and converts them
with LibreOffice:  ./make_fixtures.py  (needs soffice on PATH)."""
import os
import subprocess
from xml.sax.saxutils import escape

HERE = os.path.dirname(os.path.abspath(__file__))
HEADER = ["PART NUMBER", "REVISION", "DESCRIPTION", "PROCESS", "RESOURCE", "TMU", "UNIT", "VARIANT", "QUANTITY"]


def text_p(s):
    # ODF collapses blanks; keep leading and trailing ones as <text:s/>.
    core = s.strip(" ")
    lead = len(s) - len(s.lstrip(" "))
    trail = len(s) - len(s.rstrip(" ")) if core else 0
    return "<text:p>" + "<text:s/>" * lead + escape(core) + "<text:s/>" * trail + "</text:p>"


def cell(v):
    if v is None:
        return "<table:table-cell/>"
    if isinstance(v, bool):
        raise ValueError(v)
    if isinstance(v, (int, float)):
        return '<table:table-cell office:value-type="float" office:value="%r"><text:p>%r</text:p></table:table-cell>' % (v, v)
    return '<table:table-cell office:value-type="string">%s</table:table-cell>' % text_p(v)


def table(name, rows):
    out = ['<table:table table:name="%s">' % escape(name)]
    for r in rows:
        out.append("<table:table-row>" + "".join(cell(v) for v in r) + "</table:table-row>")
    out.append("</table:table>")
    return "\n".join(out)


def document(sheets, active):
    return """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:config="urn:oasis:names:tc:opendocument:xmlns:config:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:settings><config:config-item-set config:name="ooo:view-settings"><config:config-item-map-indexed config:name="Views"><config:config-item-map-entry>
<config:config-item config:name="ViewId" config:type="string">view1</config:config-item>
<config:config-item config:name="ActiveTable" config:type="string">%s</config:config-item>
</config:config-item-map-entry></config:config-item-map-indexed></config:config-item-set></office:settings>
<office:body><office:spreadsheet>
%s
</office:spreadsheet></office:body></office:document>
""" % (escape(active), "\n".join(table(n, r) for n, r in sheets))


def W(part, process, resource, tmu, variant, qty, rev=""):
    return [part, rev, "ignored", process, resource, tmu, "ignored", variant, qty]


# Sheet row numbers are in the comments; row 1 is the header.
RULES = [
    HEADER,
    W("P-001", "Welding", "Assembly", "Weld spot", "Small", 4),              # 2 updated
    W("p-001 ", "Welding", "Paint", "Weld spot", "Large", "1,5"),           # 3 updated: key folded, comma decimal
    W("P-001", "Welding", "Assembly", "Inspect", "Visual", "abc"),          # 4 invalid QUANTITY
    W("P-001", "welding", "Assembly", "Weld spot", "Small", 1),             # 5 process case counts
    W("P-001", "Packing", "Nowhere", "Box", "A", 2),                         # 6 unknown resource: no-resource slot
    W("P-002", "Welding", "Nowhere", "Weld spot", "Small", 1, rev="B"),     # 7 slot not on the route
    [None] * 9,                                                              # 8 empty row
    W("P-001", "Welding", "Assembly", "Weld spot", "Small", 7),             # 9 duplicate of row 2: wins
    W("P-999", "Welding", "Assembly", "Weld spot", "Small", 1, rev="X"),    # 10 part not found
    W("P-001", "Welding", "Assembly", "NoTMU", "Small", 1),                 # 11 TMU not found
    W(525917, "Packing", None, "Box", "B", 2.5),                             # 12 numeric part number
    W(None, "Welding", "Assembly", "Weld spot", "Small", 1),                # 13 missing key
    W("P-001", "Welding", "Assembly", "Weld spot", "Huge", 3),              # 14 variant not in the list
    W("P-001", "Welding", "Assembly", "Inspect", "Visual", None),           # 15 blank quantity: 0
    W("P-001", "Packing", "(No Resource)", "Box", "B", -2),                 # 16 negative kept
    W("P-002", "Welding", "Assembly", "Weld spot", "Small", 1),             # 17 revision blank: not found
    [None, None, None, None, None, None, None, None, 0],                    # 18 only a zero: skipped
    W("P-001", "Welding", "Assembly", "Inspect", "Visual", "nan"),          # 19 not a count
    W("P-001", "Welding", "", "Weld spot", "Small", 1),                     # 20 blank resource, slot missing
]

TWENTY = [HEADER] + [W("P-B%02d" % i, "Welding", "Assembly", "Weld spot", "Small", 1) for i in range(1, 21)] \
    + [W("P-001", "Welding", "Assembly", "Weld spot", "Small", 9)]


def main():
    books = {
        # The sheet's name does not matter; a second sheet is not read.
        "import_rules": document([("Data Sheet", RULES), ("Notes", [["P-001"] * 9])], "Data Sheet"),
        "twenty_bad": document([("Attributes", TWENTY)], "Attributes"),
    }
    for name, xml in books.items():
        src = os.path.join(HERE, name + ".fods")
        with open(src, "w", encoding="utf-8") as f:
            f.write(xml)
        subprocess.run(["soffice", "--headless", "--convert-to", "xlsx", "--outdir", HERE, src], check=True)
    # An old-format workbook, which the open dialog offers but the reader cannot read.
    subprocess.run(["soffice", "--headless", "--convert-to", "xls", "--outdir", HERE,
                    os.path.join(HERE, "twenty_bad.fods")], check=True)


if __name__ == "__main__":
    main()
