#!/usr/bin/env bash
# Records what every tmu-cli command gives on a small fixture and on the generated 2,000-part
# project, and the screenshots of the fixed walk through the screens, so that two builds can be
# compared byte for byte:   bench/record_outputs.sh BUILD_DIR OUT_DIR
#                           diff -r OUT_A OUT_B
set -euo pipefail
build=$(cd "$1" && pwd)
out=$2
src=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$out"
out=$(cd "$out" && pwd)
cli=$build/bin/tmu-cli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/bin/generate_project" "$work/large.tmu"
cp "$src/tests/data/model/roundtrip.tmu" "$work/small.tmu"

export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$work/xdg}
mkdir -p -m 700 "$XDG_RUNTIME_DIR"

run() { # name, then the command; records stdout, stderr and the exit code
  local name=$1
  shift
  set +e
  "$@" >"$out/$name.out" 2>"$out/$name.err"
  echo $? >"$out/$name.rc"
  set -e
}

for p in small large; do
  f=$work/$p.tmu
  run "$p-check" "$cli" check "$f"
  run "$p-resave" "$cli" resave "$f" "$work/$p-resaved.tmu"
  cp "$work/$p-resaved.tmu" "$out/$p-resaved.tmu"
  run "$p-standards" "$cli" standards "$f"
  run "$p-summary" "$cli" summary "$f"
  run "$p-summary-xlsx" "$cli" summary "$f" --xlsx "$work/$p-summary.xlsx"
  run "$p-attributes-template" "$cli" attributes-template "$f" "$work/$p-attributes.xlsx"
  run "$p-report" "$cli" report "$f" "$work/$p-report.pdf"
  for profile in csv business-central sap; do
    run "$p-routings-$profile" "$cli" routings "$f" --profile "$profile" --plant 1000 "$work/$p-routings-$profile.txt"
    sed -i "s#$work#(work)#g" "$out/$p-routings-$profile.out"
    cp "$work/$p-routings-$profile.txt" "$out/" 2>/dev/null || true
  done
  # Workbooks and PDFs carry their time of writing: their parts but that one, and the PDF's
  # text, are compared.
  for x in "$work/$p-summary.xlsx" "$work/$p-attributes.xlsx"; do
    python3 - "$x" >"$out/$(basename "$x").txt" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for name in sorted(z.namelist()):
        if name == "docProps/core.xml":
            continue
        print("==", name)
        print(z.read(name).decode("utf-8", "replace"))
PY
  done
  pdftotext -layout "$work/$p-report.pdf" - 2>/dev/null | sed -E 's/Printed [0-9-]+ [0-9:]+/Printed (time)/' \
    >"$out/$p-report.txt" || true
  # Imports change the project: each on a copy, the result kept.
  cp "$f" "$work/$p-import.tmu"
  run "$p-attributes-import" "$cli" attributes-import "$work/$p-import.tmu" "$work/$p-attributes.xlsx"
  cp "$work/$p-import.tmu" "$out/$p-after-attributes-import.tmu"
  run "$p-compare-import" "$cli" compare "$f" "$work/$p-import.tmu" --json
done
run compare-small-large "$cli" compare "$work/small.tmu" "$work/large.tmu"
run parts-template "$cli" parts-template "$work/parts.xlsx"
cp "$work/small.tmu" "$work/parts-import.tmu"
run parts-import "$cli" parts-import "$work/parts-import.tmu" "$src/tests/data/parts/xlsxwriter_parts.xlsx"
# New parts get fresh random ids.
sed -E 's/[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}/(new id)/g' "$work/parts-import.tmu" \
  >"$out/after-parts-import.tmu"
run help "$cli" --help
run unknown "$cli" no-such-command

# The screens, offscreen, on the small project.
"$build/bin/walk_screens" "$work/small.tmu" "$out/walk" >/dev/null 2>&1
rm -f "$out/walk/walk.tmu" "$out/walk/walk.tmu.bak"
sed -i "s#$work#(work)#g" "$out"/*.out "$out"/*.err
echo "recorded into $out"
