"""Holds the stub's file functions (__init__.pyi) to the settings table the
tool's options and the module's keywords are read from: the same keywords,
defaults and types. Run at build time on the package just built:

    python3 check_stub.py BUILD/python

and by the module's tests; exits 1, naming what differs, when they disagree.
"""

import ast
import os
import sys


def differences(package):
    """What the stub of `package` (the imported vantorel_tilt) declares otherwise than the table: a list of lines."""
    table = {entry["keyword"]: entry for entry in package._native.SETTINGS}
    stub = os.path.join(os.path.dirname(package.__file__), "__init__.pyi")
    found = []
    for node in ast.parse(open(stub, encoding="utf-8").read()).body:
        if not (isinstance(node, ast.FunctionDef) and node.name in ("render_file", "render_files")):
            continue
        # The functions' own keywords (progress) are theirs; the settings are the table's.
        declared = {arg.arg: (ast.unparse(arg.annotation), ast.unparse(default))
                    for arg, default in zip(node.args.kwonlyargs, node.args.kw_defaults) if arg.arg in table}
        expected = {keyword: (entry["type"], entry["default"]) for keyword, entry in table.items()
                    if not (entry["single_file"] and node.name == "render_files")
                    and not (entry["batch"] and node.name == "render_file")}
        for keyword in sorted(set(declared) | set(expected)):
            if declared.get(keyword) != expected.get(keyword):
                found.append(f"{node.name}: {keyword}: the stub says {declared.get(keyword)}, the table {expected.get(keyword)}")
    return found


if __name__ == "__main__":
    sys.path.insert(0, sys.argv[1])
    import vantorel_tilt

    problems = differences(vantorel_tilt)
    for line in problems:
        print(f"__init__.pyi disagrees with the settings table: {line}", file=sys.stderr)
    sys.exit(1 if problems else 0)
