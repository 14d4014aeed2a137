#!/usr/bin/python3
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
"""Validates CycloneDX 1.6 JSON files with Python's jsonschema (Debian's python3-jsonschema), a
validator independent of validate.cjs's, against the same published schema files: the
bom-1.6 schema and the SPDX and JSF schemas it refers to, from the folder given.

    validate_jsonschema.py SCHEMAS FILE...   (SCHEMAS: validate.sh --schemas prints it)
"""
import json
import pathlib
import sys

try:
    import jsonschema
except ImportError:
    sys.exit("validate_jsonschema: needs Debian's python3-jsonschema (tools/setup.sh all)")

BOM_SCHEMA = "bom-1.6.SNAPSHOT.schema.json"


def main(folder, files):
    schemas = {path.name: json.loads(path.read_text(encoding="utf-8"))
               for path in pathlib.Path(folder).glob("*.schema.json")}
    if BOM_SCHEMA not in schemas:
        print("validate_jsonschema: no %s in %s" % (BOM_SCHEMA, folder))
        return 2
    root = schemas[BOM_SCHEMA]
    # The schema names its neighbours by file name, resolved against its $id.
    base = root["$id"].rsplit("/", 1)[0] + "/"
    store = {base + name: schema for name, schema in schemas.items()}
    store.update({schema["$id"]: schema for schema in schemas.values() if "$id" in schema})
    resolver = jsonschema.RefResolver(root["$id"], root, store=store)
    validator = jsonschema.Draft7Validator(root, resolver=resolver, format_checker=jsonschema.FormatChecker())
    status = 0
    for file in files:
        bom = json.loads(pathlib.Path(file).read_text(encoding="utf-8"))
        if bom.get("specVersion") != "1.6":
            print("%s: INVALID: specVersion %r, not 1.6" % (file, bom.get("specVersion")))
            status = 1
            continue
        errors = sorted(validator.iter_errors(bom), key=lambda error: list(error.absolute_path))
        if errors:
            status = 1
            print("%s: INVALID against the CycloneDX 1.6 schema (jsonschema):" % file)
            for error in errors[:20]:
                print("  at /%s: %s" % ("/".join(map(str, error.absolute_path)), error.message))
        else:
            print("%s: valid CycloneDX 1.6 (jsonschema %s)" % (file, "Draft 7"))
    return status


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2:]))
