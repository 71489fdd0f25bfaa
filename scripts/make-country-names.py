#!/usr/bin/env python3
# Writes core/country_names.inc: the ISO 3166-1 alpha-2 codes with their Brazilian
# Portuguese names, from Debian's iso-codes package (apt-get install iso-codes). Run again when
# the standard changes; the table is committed, so building needs nothing of this.
import gettext, json, pathlib

codes = json.load(open("/usr/share/iso-codes/json/iso_3166-1.json"))["3166-1"]
pt = gettext.GNUTranslations(open("/usr/share/locale/pt_BR/LC_MESSAGES/iso_3166-1.mo", "rb"))
lines = ["// ISO 3166-1 alpha-2 codes and their names in Brazilian Portuguese, by code.",
         "// Made by scripts/make-country-names.py from Debian's iso-codes; do not edit."]
for entry in sorted(codes, key=lambda e: e["alpha_2"]):
    name = pt.gettext(entry["name"]).replace("\\", "\\\\").replace('"', '\\"')
    lines.append('{"%s", "%s"},' % (entry["alpha_2"], name))
out = pathlib.Path(__file__).resolve().parent.parent / "core" / "country_names.inc"
out.write_text("\n".join(lines) + "\n", encoding="utf-8")
