#!/usr/bin/env python3
"""Validates every JSON line the command-line program tests saw against docs/schemas.

Usage: validate_cli_json.py SCHEMA_DIR LOG...
Each LOG holds one object per line, written by the tests' program fixture:
{"command": C, "args": [...], "exit": N, "out": STDOUT, "watched": true|false} for each
run with --json ("watched": the test read the output as it came and may have stopped).
"""
import json
import sys

import jsonschema

SCHEMAS = {
    "status": "cli-status.schema.json",
    "info": "cli-info.schema.json",
    "command": "cli-command.schema.json",
    "history": "cli-history.schema.json",
    "devices": "cli-devices.schema.json",
    "update": "cli-update-event.schema.json",
}
# The events that end an update run; one of them is always its last line.
ENDINGS = {"result", "not-started", "no-device", "interrupted"}


def main():
    schema_dir, logs = sys.argv[1], sys.argv[2:]
    validators = {}
    for command, name in SCHEMAS.items():
        with open(f"{schema_dir}/{name}", encoding="utf-8") as f:
            schema = json.load(f)
        jsonschema.Draft202012Validator.check_schema(schema)
        validators[command] = jsonschema.Draft202012Validator(schema)
    update = validators["update"].schema
    variants = {
        variant["properties"]["event"]["const"]:
        jsonschema.Draft202012Validator({**variant, "$defs": update["$defs"]})
        for variant in update["oneOf"]
    }
    problems, lines, runs = [], 0, {}
    for log in logs:
        with open(log, encoding="utf-8") as f:
            records = [json.loads(line) for line in f if line.strip()]
        for record in records:
            command, out = record["command"], record["out"]
            where = f"{' '.join(record['args'])} (exit {record['exit']})"
            runs[command] = runs.get(command, 0) + 1
            objects = []
            for text in out.splitlines():
                lines += 1
                try:
                    objects.append(json.loads(text))
                except json.JSONDecodeError as error:
                    problems.append(f"{where}: not JSON ({error}): {text}")
                    continue
                # An update line is checked against the variant its event names, so that a
                # failure says which field is wrong.
                validator = variants.get(objects[-1].get("event"), validators[command]) \
                    if command == "update" and isinstance(objects[-1], dict) else validators[command]
                checks = [(validator, objects[-1])]
                # With several units attached and no --device, status and command print the
                # devices listing; an update's not-started event carries the same list.
                if isinstance(objects[-1], dict) and "units" in objects[-1]:
                    if command in ("status", "command"):
                        checks = [(validators["devices"], objects[-1])]
                    else:
                        checks.append((validators["devices"], {"units": objects[-1]["units"]}))
                for checker, value in checks:
                    for error in checker.iter_errors(value):
                        path = "/".join(str(p) for p in error.absolute_path)
                        problems.append(f"{where}: {text}\n    at '{path}': {error.message}")
            # A run that printed nothing is a command line refused before it ran (exit 2).
            if not objects and record["exit"] != 2:
                problems.append(f"{where}: printed no JSON")
            # (A test that stops reading the output early sees no end.)
            if (command == "update" and objects and not record.get("watched") and
                    objects[-1].get("event") not in ENDINGS):
                problems.append(f"{where}: ends without a result: {objects[-1]}")
    for problem in problems:
        print("FAIL:", problem)
    print(f"{lines} lines of {sum(runs.values())} runs checked: {runs}")
    # The CLI tests run each of these with --json; none seen means the logs are missing.
    for command in ("status", "info", "update", "history"):
        if not runs.get(command):
            problems.append(f"no '{command} --json' run was logged")
            print(f"FAIL: no '{command} --json' run was logged")
    print(f"{len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
