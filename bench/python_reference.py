#!/usr/bin/python3
"""Reference times for the command line on the same project file.

  python_reference.py load FILE          json.load plus building the project records
  python_reference.py resave IN OUT      json.load plus json.dump in the file's layout

Prints the best of a few runs in milliseconds. The records are built the way
the program reads the current form of the file: one object per record, the
counts of every route slot copied into their own mappings.
"""
import json
import sys
import time
from dataclasses import dataclass


@dataclass(slots=True)
class VarDef:
    id: str
    nombre: str
    unidad: str
    variantes: list
    is_setup: bool
    is_divisor: bool


@dataclass(slots=True)
class Area:
    id: str
    nombre: str
    variables: list
    recurso_ids: list


@dataclass(slots=True)
class Slot:
    activa: bool
    vars: dict
    cantidad: object


@dataclass(slots=True)
class Part:
    id: str
    numero: str
    descripcion: str
    familia: str
    ruta: str
    areas: dict
    cliente: str
    revision: str
    codigo_modelo: str
    cotizador: str


@dataclass(slots=True)
class Factor:
    id: str
    nombre: str
    descripcion: str
    porcentaje: object
    area_ids: list


@dataclass(slots=True)
class Labor:
    id: str
    area_id: str
    var_id: str
    var_nombre: str
    variante: str
    unidad: str
    labor_directo: object
    tiempo_ciclo_seg: object
    pfd_pct: object
    piezas_ciclo: object
    operadores: object
    process_tolerance_pct: object


@dataclass(slots=True)
class Resource:
    id: str
    nombre: str
    descripcion: str


def build(doc):
    areas = [Area(a["id"], a["nombre"] or "",
                  [VarDef(v.get("id") or "", v["nombre"] or "", v.get("unidad") or "",
                          list(v.get("variantes") or []), bool(v.get("is_setup")), bool(v.get("is_divisor")))
                   for v in a.get("variables") or []],
                  list(a.get("recurso_ids") or []))
             for a in doc.get("areas") or []]
    parts = []
    for p in doc.get("partes") or []:
        route = {}
        for aid, slots in (p.get("areas") or {}).items():
            route[aid] = {rk: Slot(bool(s.get("activa")),
                                   {vid: {k: float(c) for k, c in counts.items()}
                                    for vid, counts in (s.get("vars") or {}).items()},
                                   s.get("cantidad", 1.0))
                          for rk, s in slots.items()}
        parts.append(Part(p["id"], p["numero"] or "", p.get("descripcion") or "", p.get("familia") or "",
                          p.get("ruta") or "", route, p.get("cliente") or "", p.get("revision") or "",
                          p.get("codigo_modelo") or "", p.get("cotizador") or ""))
    factors = [Factor(f["id"], f["nombre"] or "", f.get("descripcion") or "", f["porcentaje"],
                      list(f.get("area_ids") or [])) for f in doc.get("factores") or []]
    labor = [Labor(t["id"], t["area_id"], t.get("var_id") or "", t.get("var_nombre") or "",
                   t.get("variante") or "", t.get("unidad") or "PIEZA", t.get("labor_directo", 0.0),
                   t.get("tiempo_ciclo_seg", 0.0), t.get("pfd_pct", 17.0), t.get("piezas_ciclo", 1.0),
                   t.get("operadores", 1), t.get("process_tolerance_pct", 100.0))
             for t in doc.get("tiempos_ciclo") or []]
    resources = [Resource(r["id"], r["nombre"] or "", r.get("descripcion") or "")
                 for r in doc.get("recursos") or []]
    return areas, parts, factors, labor, resources


def load(path):
    with open(path, encoding="utf-8") as f:
        return build(json.load(f))


def resave(src, dst):
    with open(src, encoding="utf-8") as f:
        doc = json.load(f)
    with open(dst, "w", encoding="utf-8", newline="\r\n") as f:
        json.dump(doc, f, indent=2, ensure_ascii=False)


def best_ms(fn, runs=3):
    best = None
    for _ in range(runs):
        t = time.perf_counter()
        fn()
        ms = (time.perf_counter() - t) * 1000.0
        best = ms if best is None else min(best, ms)
    return best


def main(argv):
    if len(argv) == 3 and argv[1] == "load":
        print("%.1f" % best_ms(lambda: load(argv[2])))
    elif len(argv) == 4 and argv[1] == "resave":
        print("%.1f" % best_ms(lambda: resave(argv[2], argv[3])))
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
