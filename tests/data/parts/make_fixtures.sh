#!/bin/sh
# Rebuilds the workbooks of this folder (needs libxlsxwriter-dev, LibreOffice
# Calc and python3); the test suite reads the committed results only.
set -e
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# LibreOffice: shared strings with rich runs, formulas with saved results, a date.
soffice --headless --convert-to xlsx --outdir "$tmp" libreoffice_parts.fods >/dev/null
cp "$tmp/libreoffice_parts.xlsx" .

# libxlsxwriter: inline strings, the data on the active second sheet. The saved
# result of E3's formula is taken out afterwards, as some exporters leave it.
cc -o "$tmp/make_xlsxwriter_fixture" make_xlsxwriter_fixture.c $(pkg-config --cflags --libs xlsxwriter)
"$tmp/make_xlsxwriter_fixture" "$tmp/raw.xlsx"
python3 - "$tmp/raw.xlsx" xlsxwriter_parts.xlsx <<'PY'
import sys, zipfile
src, dst = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(src) as zin, zipfile.ZipFile(dst, "w", zipfile.ZIP_DEFLATED) as zout:
    for item in zin.infolist():
        data = zin.read(item.filename)
        if item.filename == "xl/worksheets/sheet2.xml":
            old = b'<f>UPPER("acme")</f><v>0</v>'
            assert old in data
            data = data.replace(old, b'<f>UPPER("acme")</f>')
        zout.writestr(item, data)
PY

# The same workbook saved again by LibreOffice: shared strings, active second sheet kept.
cp xlsxwriter_parts.xlsx "$tmp/libreoffice_resaved.xlsx"
mkdir "$tmp/out"
soffice --headless --convert-to xlsx --outdir "$tmp/out" "$tmp/libreoffice_resaved.xlsx" >/dev/null
cp "$tmp/out/libreoffice_resaved.xlsx" .
