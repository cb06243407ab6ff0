#!/usr/bin/python3
"""Compiles a resource script into a C++ source that registers the resources with
the resource layer (platform/res) when the program starts.

The script speaks a subset of the usual resource-script language:

    #include "resource.h"          (only its #define lines are read)
    #define IDI_APP 128
    IDI_APP      ICON    "art/app.ico"
    146          BITMAP  "art/background.bmp"
    7            RCDATA  "data/table.bin"
    STRINGTABLE
    BEGIN
        1000 "Reference Frequency"
    END
    104 DIALOGEX 1, 0, 199, 95
    STYLE DS_SHELLFONT | WS_POPUP | WS_VISIBLE | WS_SYSMENU
    EXSTYLE WS_EX_TOOLWINDOW | WS_EX_APPWINDOW
    CAPTION ""
    FONT 8, "MS Shell Dlg"
    BEGIN
        CONTROL "", 1000, "COMBOBOX", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 19, 17, 79, 112
    END

    104 DLGINIT                    (items a dialog adds to its lists as it opens)
    BEGIN
        1000, "430", "431"
    END
    1 VERSIONINFO                  (the program's version and description)
    FILEVERSION 1, 0, 2, 0
    BEGIN
        BLOCK "StringFileInfo"
        BEGIN
            BLOCK "040904b0"
            BEGIN
                VALUE "FileDescription", "..."
            END
        END
        BLOCK "VarFileInfo"
        BEGIN
            VALUE "Translation", 0x409, 1200
        END
    END
    1 RT_MANIFEST "app.manifest"   (any numbered type, from a file or from strings
    1 24 BEGIN "..." "..." END      between BEGIN and END, with C escapes)

Pictures are embedded byte for byte; the resource layer decodes them when they are
loaded. A DLGINIT block becomes records of (control WORD, CB_ADDSTRING WORD, byte
count DWORD, UTF-16 text with its terminator), all little-endian.

The version block becomes UTF-8 text, one "Name=Value" line each: FileVersion and
ProductVersion from the fixed part, the string values, and Translation as
"0409 04b0". It is found at run time as resource type 16 number 1, and outside
the program in the ELF section .mini_version:

    objcopy -O binary --only-section=.mini_version PROGRAM /dev/stdout

With --version X.Y.Z.W every version the script states (FILEVERSION,
PRODUCTVERSION and the "FileVersion" and "ProductVersion" strings) must be that
one, so that a program cannot carry another version than the build's.

Usage: minirc.py [--version X.Y.Z.W] SCRIPT OUTPUT.cpp [DEPFILE]
"""
import os
import re
import sys

CONSTANTS = {
    # window styles
    "WS_OVERLAPPED": 0x00000000, "WS_POPUP": 0x80000000, "WS_CHILD": 0x40000000, "WS_MINIMIZE": 0x20000000,
    "WS_VISIBLE": 0x10000000, "WS_DISABLED": 0x08000000, "WS_CLIPSIBLINGS": 0x04000000,
    "WS_CLIPCHILDREN": 0x02000000, "WS_MAXIMIZE": 0x01000000, "WS_CAPTION": 0x00C00000,
    "WS_BORDER": 0x00800000, "WS_DLGFRAME": 0x00400000, "WS_VSCROLL": 0x00200000, "WS_HSCROLL": 0x00100000,
    "WS_SYSMENU": 0x00080000, "WS_THICKFRAME": 0x00040000, "WS_GROUP": 0x00020000, "WS_TABSTOP": 0x00010000,
    "WS_MINIMIZEBOX": 0x00020000, "WS_MAXIMIZEBOX": 0x00010000,
    "WS_EX_DLGMODALFRAME": 0x1, "WS_EX_NOPARENTNOTIFY": 0x4, "WS_EX_TOPMOST": 0x8, "WS_EX_TRANSPARENT": 0x20,
    "WS_EX_TOOLWINDOW": 0x80, "WS_EX_WINDOWEDGE": 0x100, "WS_EX_CLIENTEDGE": 0x200,
    "WS_EX_CONTROLPARENT": 0x10000, "WS_EX_STATICEDGE": 0x20000, "WS_EX_APPWINDOW": 0x40000,
    # dialog styles
    "DS_SETFONT": 0x40, "DS_MODALFRAME": 0x80, "DS_SETFOREGROUND": 0x200, "DS_3DLOOK": 0x4,
    "DS_FIXEDSYS": 0x8, "DS_CENTER": 0x800, "DS_SHELLFONT": 0x48,
    # static
    "SS_LEFT": 0x0, "SS_CENTER": 0x1, "SS_RIGHT": 0x2, "SS_ICON": 0x3, "SS_BITMAP": 0xE,
    "SS_NOPREFIX": 0x80, "SS_NOTIFY": 0x100, "SS_CENTERIMAGE": 0x200, "SS_SUNKEN": 0x1000,
    # buttons
    "BS_PUSHBUTTON": 0x0, "BS_DEFPUSHBUTTON": 0x1, "BS_CHECKBOX": 0x2, "BS_AUTOCHECKBOX": 0x3,
    "BS_GROUPBOX": 0x7, "BS_OWNERDRAW": 0xB, "BS_ICON": 0x40, "BS_BITMAP": 0x80, "BS_FLAT": 0x8000,
    # combo boxes
    "CBS_SIMPLE": 0x1, "CBS_DROPDOWN": 0x2, "CBS_DROPDOWNLIST": 0x3, "CBS_AUTOHSCROLL": 0x40,
    "CBS_SORT": 0x100, "CBS_HASSTRINGS": 0x200, "CBS_NOINTEGRALHEIGHT": 0x400,
    # edits
    "ES_LEFT": 0x0, "ES_CENTER": 0x1, "ES_RIGHT": 0x2, "ES_MULTILINE": 0x4, "ES_AUTOHSCROLL": 0x80,
    "ES_READONLY": 0x800, "ES_NUMBER": 0x2000,
    # up-down
    "UDS_WRAP": 0x1, "UDS_SETBUDDYINT": 0x2, "UDS_ALIGNRIGHT": 0x4, "UDS_ALIGNLEFT": 0x8,
    "UDS_AUTOBUDDY": 0x10, "UDS_ARROWKEYS": 0x20, "UDS_HORZ": 0x40, "UDS_NOTHOUSANDS": 0x80,
    # trackbar
    "TBS_AUTOTICKS": 0x1, "TBS_VERT": 0x2, "TBS_HORZ": 0x0, "TBS_TOP": 0x4, "TBS_BOTTOM": 0x0,
    "TBS_BOTH": 0x8, "TBS_NOTICKS": 0x10,
    # resource types
    "RT_MANIFEST": 24,
}

CB_ADDSTRING = 0x0143


def unescape(text):
    """C escapes of strings in raw data blocks."""
    out, i = [], 0
    simple = {"n": "\n", "r": "\r", "t": "\t", "0": "\0", "\\": "\\", '"': '"'}
    while i < len(text):
        ch = text[i]
        if ch == "\\" and i + 1 < len(text) and text[i + 1] in simple:
            out.append(simple[text[i + 1]])
            i += 2
        else:
            out.append(ch)
            i += 1
    return "".join(out)

class ScriptError(Exception):
    pass


def tokenize(text):
    token = re.compile(r'\s*(?:(//[^\n]*)|("(?:[^"]|"")*")|([A-Za-z_][A-Za-z0-9_]*)|(0[xX][0-9a-fA-F]+|\d+)|(.))')
    pos, line = 0, 1
    out = []
    while pos < len(text):
        m = token.match(text, pos)
        if not m:
            break
        line += text.count("\n", pos, m.start(0) + len(m.group(0)) - len(m.group(0).lstrip()))
        pos = m.end()
        comment, string, word, number, other = m.groups()
        if comment:
            continue
        if string is not None:
            out.append(("str", string[1:-1].replace('""', '"'), line))
        elif word:
            out.append(("word", word, line))
        elif number:
            out.append(("num", int(number, 0), line))
        elif other and not other.isspace():
            out.append(("op", other, line))
    return out


class Parser:
    def __init__(self, path):
        self.path = path
        self.base = os.path.dirname(os.path.abspath(path))
        self.defines = dict(CONSTANTS)
        self.deps = [os.path.abspath(path)]
        self.versions = []  # (where, "a.b.c.d") of every version the script states
        lines = []
        with open(path, encoding="utf-8") as f:
            for raw in f:
                stripped = raw.strip()
                if stripped.startswith("#include"):
                    self.read_header(stripped.split(None, 1)[1].strip().strip('"<>'))
                    lines.append("\n")
                elif stripped.startswith("#define"):
                    self.define(stripped)
                    lines.append("\n")
                elif stripped.startswith("#"):
                    lines.append("\n")
                else:
                    lines.append(raw)
        self.tokens = tokenize("".join(lines))
        self.i = 0

    def define(self, line):
        parts = line.split(None, 2)
        if len(parts) == 3:
            value = parts[2].split("//")[0].strip().strip("()")
            try:
                self.defines[parts[1]] = int(value, 0)
            except ValueError:
                pass

    def read_header(self, name):
        path = os.path.join(self.base, name)
        if not os.path.exists(path):
            return  # system headers of other tool chains carry nothing we need
        self.deps.append(os.path.abspath(path))
        with open(path, encoding="utf-8") as f:
            for raw in f:
                if raw.strip().startswith("#define"):
                    self.define(raw.strip())

    def error(self, message):
        line = self.tokens[min(self.i, len(self.tokens) - 1)][2] if self.tokens else 0
        raise ScriptError(f"{self.path}:{line}: {message}")

    def peek(self):
        return self.tokens[self.i] if self.i < len(self.tokens) else (None, None, 0)

    def next(self):
        t = self.peek()
        if t[0] is None:
            self.error("unexpected end of script")
        self.i += 1
        return t

    def word(self, *expected):
        kind, value, _ = self.next()
        if kind != "word" or (expected and value.upper() not in expected):
            self.error(f"expected {' or '.join(expected) or 'a word'}, found {value!r}")
        return value.upper()

    def string(self):
        kind, value, _ = self.next()
        if kind != "str":
            self.error(f"expected a quoted string, found {value!r}")
        return value

    def comma(self):
        if self.peek()[:2] == ("op", ","):
            self.i += 1

    def number(self):
        kind, value, _ = self.next()
        if kind == "op" and value == "-":
            return -self.number()
        if kind == "num":
            return value
        if kind == "word" and value in self.defines:
            return self.defines[value]
        self.error(f"expected a number, found {value!r}")

    def expr(self):
        value = 0
        while True:
            negate = False
            if self.peek()[:2] == ("word", "NOT"):
                self.i += 1
                negate = True
            term = self.number()
            value = value & ~term if negate else value | term
            if self.peek()[:2] == ("op", "|"):
                self.i += 1
                continue
            return value & 0xFFFFFFFF

    def file(self):
        name = self.string().replace("\\", "/")
        path = os.path.join(self.base, name)
        if not os.path.exists(path):
            self.error(f"file not found: {name}")
        self.deps.append(os.path.abspath(path))
        with open(path, "rb") as f:
            return f.read()

    def parse(self):
        res = []
        while self.peek()[0] is not None:
            kind, value, _ = self.peek()
            if kind == "word" and value.upper() == "STRINGTABLE":
                self.i += 1
                while self.peek()[0] == "word" and self.peek()[1].upper() not in ("BEGIN",):
                    self.i += 1  # memory options
                self.word("BEGIN")
                while self.peek()[:2] != ("word", "END"):
                    sid = self.number()
                    self.comma()
                    res.append(("STRING", sid, self.string()))
                self.i += 1
                continue
            rid = self.number()
            kind, value, _ = self.peek()
            if kind == "num" or (kind == "word" and value.upper() not in self.KINDS and value in self.defines):
                res.append((("USER", self.number()), rid, self.raw()))
                continue
            rtype = self.word(*self.KINDS)
            if rtype in ("ICON", "BITMAP", "RCDATA"):
                name = self.peek()[1] if rtype == "BITMAP" else None
                res.append((rtype, rid, self.file()))
                # The same picture drawn for 2x and 3x desktops, when it lies beside
                # the 1x file as NAME@2x.EXT or NAME@3x.EXT.
                for scale in (2, 3) if name else ():
                    stem, ext = os.path.splitext(name.replace("\\", "/"))
                    variant = os.path.join(self.base, f"{stem}@{scale}x{ext}")
                    if os.path.exists(variant):
                        self.deps.append(os.path.abspath(variant))
                        with open(variant, "rb") as f:
                            res.append((f"BITMAP@{scale}", rid, f.read()))
            elif rtype == "DLGINIT":
                res.append(("DLGINIT", rid, self.dlginit()))
            elif rtype == "VERSIONINFO":
                res.append(("VERSION", rid, self.versioninfo()))
            else:
                res.append(("DIALOG", rid, self.dialog()))
        return res

    KINDS = ("ICON", "BITMAP", "RCDATA", "DIALOG", "DIALOGEX", "DLGINIT", "VERSIONINFO")

    def raw(self):
        """A file name, or strings between BEGIN and END, as bytes."""
        if self.peek()[0] == "str":
            return self.file()
        self.word("BEGIN")
        parts = []
        while self.peek()[:2] != ("word", "END"):
            parts.append(unescape(self.string()))
            self.comma()
        self.i += 1
        return "".join(parts).encode("utf-8")

    def dlginit(self):
        records = bytearray()
        self.word("BEGIN")
        while self.peek()[:2] != ("word", "END"):
            control = self.number()
            self.comma()
            while self.peek()[0] == "str":
                text = self.string().encode("utf-16-le") + b"\0\0"
                records += control.to_bytes(2, "little") + CB_ADDSTRING.to_bytes(2, "little")
                records += len(text).to_bytes(4, "little") + text
                self.comma()
        self.i += 1
        return bytes(records)

    def versioninfo(self):
        fixed = {}
        while self.peek()[:2] != ("word", "BEGIN"):
            name = self.word()
            values = [self.number()]
            while self.peek()[:2] == ("op", ","):
                self.i += 1
                values.append(self.number())
            fixed[name] = values
        lines = []
        for name, key in (("FILEVERSION", "FileVersion"), ("PRODUCTVERSION", "ProductVersion")):
            if name in fixed:
                lines.append((key, ".".join(str(v) for v in fixed[name])))
                self.versions.append((name, lines[-1][1]))
        fixed_count = len(lines)
        self.version_block(lines)
        self.versions += [(f'"{k}"', v) for k, v in lines[fixed_count:] if k in ("FileVersion", "ProductVersion")]
        # The string values win over the fixed part where both name a version.
        merged = {}
        for key, value in lines:
            merged[key] = value
        return "".join(f"{k}={v}\n" for k, v in merged.items()).encode("utf-8")

    def version_block(self, lines):
        self.word("BEGIN")
        while self.peek()[:2] != ("word", "END"):
            w = self.word("BLOCK", "VALUE")
            if w == "BLOCK":
                self.string()
                self.version_block(lines)
                continue
            key = self.string()
            self.comma()
            if self.peek()[0] == "str":
                lines.append((key, self.string()))
            else:
                numbers = [self.number()]
                while self.peek()[:2] == ("op", ","):
                    self.i += 1
                    numbers.append(self.number())
                lines.append((key, " ".join("%04x" % n for n in numbers)))
        self.i += 1

    def dialog(self):
        d = {"rect": [], "style": 0x80880000, "exstyle": 0, "caption": "", "font": (8, "MS Shell Dlg"),
             "items": []}
        for n in range(4):
            d["rect"].append(self.number())
            if n < 3:
                self.comma()
        while True:
            w = self.word()
            if w == "STYLE":
                d["style"] = self.expr()
            elif w == "EXSTYLE":
                d["exstyle"] = self.expr()
            elif w == "CAPTION":
                d["caption"] = self.string()
            elif w == "FONT":
                size = self.number()
                self.comma()
                d["font"] = (size, self.string())
                while self.peek()[:2] == ("op", ","):  # weight, italic, charset of DIALOGEX fonts
                    self.i += 1
                    self.number()
            elif w == "BEGIN":
                break
            else:
                self.error(f"unknown dialog statement {w}")
        while self.peek()[:2] != ("word", "END"):
            self.word("CONTROL")
            text = self.string() if self.peek()[0] == "str" else str(self.number())
            self.comma()
            cid = self.number()
            self.comma()
            cls = self.string()
            self.comma()
            style = self.expr()
            self.comma()
            rect = []
            for n in range(4):
                rect.append(self.number())
                if n < 3:
                    self.comma()
            exstyle = 0
            if self.peek()[:2] == ("op", ","):
                self.i += 1
                exstyle = self.expr()
            d["items"].append({"text": text, "id": cid, "class": cls, "style": style, "rect": rect,
                               "exstyle": exstyle})
        self.i += 1
        return d


def u16(s):
    """A UTF-16 literal; anything but plain ASCII is escaped, closing the literal after
    each escape so that a following hex digit is not taken into it."""
    return "u\"" + "".join(ch if 0x20 <= ord(ch) < 0x7F and ch not in '"\\?' else "\\x%04x\" u\"" % ord(ch)
                           if ord(ch) < 0x10000 else "\\U%08x" % ord(ch) for ch in s) + "\""


def emit(resources, out):
    lines = ["// Generated by tools/rc/minirc.py: do not edit.",
             "#include \"platform/res/resource.h\"", "", "namespace {", ""]
    entries = []
    type_names = {"ICON": "Icon", "BITMAP": "Bitmap", "RCDATA": "Data", "STRING": "String", "DIALOG": "Dialog",
                  "DLGINIT": "DlgInit", "VERSION": "Version"}
    for n, (rtype, rid, value) in enumerate(resources):
        name = f"r{n}"
        if isinstance(rtype, tuple):
            body = ",".join(str(b) for b in value)
            lines.append(f"const unsigned char {name}[] = {{{body}}};")
            entries.append(f"  {{static_cast<miniwin::res::Type>({rtype[1]}), {rid}, {name}, sizeof {name}, nullptr, "
                           f"nullptr}},")
        elif rtype == "VERSION":
            # Kept in a section of its own as well, so tools can read it from the file.
            body = ",".join(str(b) for b in value)
            lines.append(f"[[gnu::section(\".mini_version\"), gnu::used]] const unsigned char {name}[] = {{{body}}};")
            entries.append(f"  {{miniwin::res::Type::Version, {rid}, {name}, sizeof {name}, nullptr, nullptr}},")
        elif rtype.startswith("BITMAP@"):
            # The large pictures as string literals, which compilers read far faster
            # than a list of numbers; the literal's closing NUL is not counted.
            body = "".join("\\x%02x" % b for b in value)
            chunks = "\"\n  \"".join(body[i:i + 4000] for i in range(0, len(body), 4000))
            lines.append(f"const unsigned char {name}[] = \"{chunks}\";")
            entries.append(f"  {{miniwin::res::Type::Bitmap, {rid}, {name}, sizeof {name} - 1, nullptr, nullptr, "
                           f"{rtype.split('@')[1]}}},")
        elif rtype in ("ICON", "BITMAP", "RCDATA", "DLGINIT"):
            body = ",".join(str(b) for b in value)
            lines.append(f"const unsigned char {name}[] = {{{body}}};")
            entries.append(f"  {{miniwin::res::Type::{type_names[rtype]}, {rid}, {name}, sizeof {name}, nullptr, nullptr}},")
        elif rtype == "STRING":
            entries.append(f"  {{miniwin::res::Type::String, {rid}, nullptr, 0, nullptr, {u16(value)}}},")
        else:
            items = []
            for it in value["items"]:
                x, y, cx, cy = it["rect"]
                items.append(f"  {{0x{it['style']:08X}u, 0x{it['exstyle']:08X}u, {x}, {y}, {cx}, {cy}, {it['id']}, "
                             f"{u16(it['class'])}, {u16(it['text'])}}},")
            if items:
                lines.append(f"const miniwin::res::DialogItem {name}_items[] = {{")
                lines += items
                lines.append("};")
            x, y, cx, cy = value["rect"]
            size, face = value["font"]
            lines.append(f"const miniwin::res::DialogTemplate {name} = {{0x{value['style']:08X}u, "
                         f"0x{value['exstyle']:08X}u, {x}, {y}, {cx}, {cy}, {u16(value['caption'])}, {size}, "
                         f"{u16(face)}, {name + '_items' if items else 'nullptr'}, {len(items)}}};")
            entries.append(f"  {{miniwin::res::Type::Dialog, {rid}, nullptr, 0, &{name}, nullptr}},")
    lines.append("")
    lines.append("const miniwin::res::Entry kEntries[] = {")
    lines += entries or ["  {miniwin::res::Type::Data, 0, nullptr, 0, nullptr, nullptr},"]
    lines.append("};")
    lines.append("")
    lines.append("// Registered before main runs, so the program finds its resources from the start.")
    lines.append(f"[[maybe_unused]] const bool kRegistered = miniwin::res::RegisterModule(kEntries, {len(entries)});")
    lines.append("")
    lines.append("}  // namespace")
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def main(argv):
    expected = None
    if len(argv) > 2 and argv[1] == "--version":
        expected = argv[2]
        argv = argv[:1] + argv[3:]
    if len(argv) < 3:
        print("usage: minirc.py [--version X.Y.Z.W] SCRIPT OUTPUT.cpp [DEPFILE]", file=sys.stderr)
        return 2
    try:
        parser = Parser(argv[1])
        resources = parser.parse()
    except (ScriptError, OSError) as e:
        print(f"minirc: {e}", file=sys.stderr)
        return 1
    if expected is not None:
        stated = parser.versions if any(r[0] == "VERSION" for r in resources) else [("VERSIONINFO", "none")]
        wrong = [f"{where} {value}" for where, value in stated if value != expected]
        if wrong:
            print(f"minirc: {argv[1]}: {', '.join(wrong)} differs from the build's version {expected}",
                  file=sys.stderr)
            return 1
    seen = set()
    for rtype, rid, _ in resources:
        key = (rtype, rid)
        if key in seen:
            print(f"minirc: {argv[1]}: {rtype} {rid} defined twice", file=sys.stderr)
            return 1
        seen.add(key)
    emit(resources, argv[2])
    if len(argv) > 3:
        with open(argv[3], "w", encoding="utf-8") as f:
            f.write(argv[2] + ": " + " ".join(d.replace(" ", "\\ ") for d in parser.deps) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
