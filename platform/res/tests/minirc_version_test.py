#!/usr/bin/python3
"""minirc --version: a resource script whose version block states another version
than the build's, in any of its four places, or states none, is refused."""
import os
import subprocess
import sys
import tempfile

MINIRC = sys.argv[1]

BLOCK = """1 VERSIONINFO
FILEVERSION {fixed_file}
PRODUCTVERSION {fixed_product}
BEGIN
    BLOCK "StringFileInfo"
    BEGIN
        BLOCK "040904b0"
        BEGIN
            VALUE "FileDescription", "A program"
            VALUE "FileVersion", "{file}"
            VALUE "ProductVersion", "{product}"
        END
    END
    BLOCK "VarFileInfo"
    BEGIN
        VALUE "Translation", 0x409, 1200
    END
END
"""
GOOD = dict(fixed_file="1, 0, 2, 0", fixed_product="1, 0, 2, 0", file="1.0.2.0", product="1.0.2.0")
CASES = [
    ("all four agree", BLOCK.format(**GOOD), None),
    ("FILEVERSION differs", BLOCK.format(**dict(GOOD, fixed_file="1, 0, 1, 0")), "FILEVERSION 1.0.1.0"),
    ("PRODUCTVERSION differs", BLOCK.format(**dict(GOOD, fixed_product="2, 0, 0, 0")), "PRODUCTVERSION 2.0.0.0"),
    ("the FileVersion string differs", BLOCK.format(**dict(GOOD, file="1.0.2")), '"FileVersion" 1.0.2 '),
    ("the ProductVersion string differs", BLOCK.format(**dict(GOOD, product="1.0.3.0")), '"ProductVersion" 1.0.3.0'),
    ("no version block", 'STRINGTABLE\nBEGIN\n    1 "x"\nEND\n', "VERSIONINFO none"),
]

failures = 0
with tempfile.TemporaryDirectory() as tmp:
    for what, script, complaint in CASES:
        rc = os.path.join(tmp, "app.rc")
        with open(rc, "w") as f:
            f.write(script)
        r = subprocess.run(["/usr/bin/python3", MINIRC, "--version", "1.0.2.0", rc, os.path.join(tmp, "out.cpp")],
                           capture_output=True, text=True)
        if complaint is None:
            ok = r.returncode == 0
        else:
            ok = r.returncode == 1 and complaint in r.stderr and "1.0.2.0" in r.stderr
        print(("ok   " if ok else "FAIL ") + what + ("" if ok else f": rc {r.returncode}, {r.stderr.strip()!r}"))
        failures += not ok
print(f"{len(CASES) - failures} passed, {failures} failed")
sys.exit(1 if failures else 0)
