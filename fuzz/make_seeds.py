#!/usr/bin/env python3
"""Writes the hand-made seed corpora under fuzz/corpus/. Run it again after changing it;
the files it writes are committed."""
import gzip
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    directory = os.path.join(HERE, "corpus", target)
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, name), "wb") as out:
        out.write(data)


# ---------------------------------------------------------------------------------------
# Compiled shader objects.

class Shader:
    """Builds a compiled shader object: strings, floats, symbols, arguments and operators,
    with the counts and sizes worked out from them."""

    def __init__(self, name, kind):
        self.name = name
        self.kind = kind
        self.strings = []
        self.floats = []
        self.symbols = []  # lines without their index
        self.names = {}
        self.args = []
        self.ops = []

    def string(self, text):
        self.strings.append(text)
        return len(self.strings) - 1

    def float(self, *values):
        start = len(self.floats)
        self.floats.extend(values)
        return start

    def symbol(self, name, type_code, storage, space=-1, value=0, detail=3, init_count=0,
               init_start=0, array=None, extra="0 0 0"):
        fields = [name, type_code, storage, space, value, detail, init_count, 0, init_start]
        line = " ".join(str(f) for f in fields) + " " + extra
        if array is not None:
            line += " %d" % array
        self.names[name] = len(self.symbols)
        self.symbols.append(line)
        return self.names[name]

    def op(self, name, *operands, sep="\t", tail=""):
        first = len(self.args) if operands else -1
        self.args.extend(self.names[o] if isinstance(o, str) else o for o in operands)
        self.ops.append("%s%s%d %d%s" % (name, sep, len(operands), first, tail))
        return len(self.ops)  # 1-based number

    def text(self, header="shader_obj 4.0 1 1", checked=None, def_tail="", per_line=8,
             arg_count_tail=""):
        lines = []
        if header is not None:
            lines.append(header)
        if checked is None:
            checked = len(self.symbols)
        kind = "" if self.kind is None else " %d" % self.kind
        lines.append("%s %d 0 0 0 %d 0 0 0 0 0%s%s" % (self.name, checked, len(self.ops), kind,
                                                      def_tail))
        size = sum(len(s) + 1 for s in self.strings)
        lines.append("%d %d" % (len(self.strings), size))
        lines.extend(self.strings)
        lines.append("%d" % len(self.floats))
        lines.extend(repr(f) if isinstance(f, float) else str(f) for f in self.floats)
        lines.append("0")
        lines.append("%d" % len(self.symbols))
        lines.extend(self.symbols)
        lines.append("%d%s" % (len(self.args), arg_count_tail))
        for i in range(0, len(self.args), per_line):
            lines.append(" ".join(str(a) for a in self.args[i:i + per_line]))
        lines.extend(self.ops)
        return lines


def join(lines, end="\n"):
    return (end.join(lines) + end).encode("latin-1")


def surface():
    """A surface with a parameter of every type and every default-value form."""
    s = Shader("plastic", 13)
    shader_space = s.string("shader")
    s.string("current")
    tex = s.string("texture map.tx")
    empty = s.string("")
    half = s.float(0.5)
    one = s.float(1.0)
    col = s.float(1.0, 0.25, 0.125)
    pnt = s.float(0.0, 1.0, -2.5)
    big = s.float("-1e+010")
    tiny = s.float("1e-006")
    # Parameters first, then constants, globals and temporaries.
    for name, type_code, storage, extra in (
        ("Ka", 4, 5, {}), ("Kd", 4, 5, {}), ("specularcolor", 3, 5, {}),
        ("from", 2, 5, {"space": shader_space}), ("dir", 21, 5, {}), ("nrm", 22, 5, {}),
        ("texname", 6, 5, {}), ("xform", 20, 5, {}), ("weights", 4, 5, {"array": 3}),
        ("mapname", 6, 5, {}), ("unset", 4, 5, {}), ("outcolor", 3, 13, {"detail": 2}),
    ):
        s.symbol(name, type_code, storage, **extra)
    s.symbol("$s0", 6, 2, value=shader_space)
    s.symbol("$s1", 6, 2, value=tex)
    s.symbol("$s2", 6, 2, value=empty)
    s.symbol("$c0", 4, 2, value=half)
    s.symbol("$c1", 4, 2, value=one)
    s.symbol("$c2", 3, 2, value=col)
    s.symbol("$c3", 2, 2, value=pnt)
    s.symbol("$c4", 4, 2, value=big)
    s.symbol("$c5", 4, 2, value=tiny)
    s.symbol("$c6", 4, 2, value=0)
    s.symbol("Cs", 3, 10, detail=2)
    s.symbol("Ci", 3, 10, detail=2)
    s.symbol("N", 22, 10, detail=2)
    s.symbol("P", 2, 10, detail=2)
    s.symbol("s", 4, 10, detail=2)
    s.symbol("$t0", 4, 4, detail=2)
    s.symbol("$t1", 3, 4, detail=2)
    s.symbol("plastic", 13, 8, detail=0)

    def init(param, *op):
        number = s.op(*op)
        index = s.names[param]
        line = s.symbols[index].split(" ")
        line[6] = "1"
        line[8] = str(number)
        s.symbols[index] = " ".join(line)

    init("Ka", "_assign", "Ka", "$c1")
    init("Kd", "_assign", "Kd", "$c0")
    init("specularcolor", "_color", "specularcolor", "$c2")
    init("from", "_pointtransform", "from", "$s0", "$c3")
    init("dir", "_point", "dir", "$c6", "$c1", "$c4")
    init("nrm", "_normaltransform", "nrm", "$s0", "$c1")
    init("texname", "_assign", "texname", "$s1")
    init("xform", "_assignmatrix", "xform", "$c1")
    init("weights", "_arrayassign", "weights", "$c6", "$c5")
    init("mapname", "_assign", "mapname", "$s2")
    init("unset", "_mul", "unset", "$c0", "$c1")
    init("outcolor", "_assign", "outcolor", "$c2")
    s.op("_mul", "$t0", "Kd", "s")
    s.op("_vectortransform", "$t1", "$s0", "Cs")
    s.op("_matrixtransform", "$t1", "$s0", "xform")
    s.op("_colortransform", "$t1", "$s0", "Cs")
    s.op("_assign", "Ci", "$t1")
    s.op("_nil")
    return s


def light():
    s = Shader("spotlight", 14)
    sp = s.string("shader")
    s.float(1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0)
    s.float(0.75)
    s.symbol("intensity", 4, 5)
    s.symbol("lightcolor", 3, 5)
    s.symbol("from", 2, 5, space=sp)
    s.symbol("basis", 20, 5)
    s.symbol("$s0", 6, 2, value=sp)
    for i in range(16):
        s.symbol("$m%d" % i, 4, 2, value=i)
    s.symbol("$c0", 4, 2, value=16)
    s.symbol("L", 21, 10, detail=2)
    s.symbol("Cl", 3, 10, detail=2)
    n = s.op("_assign", "intensity", "$c0")
    s.symbols[0] = s.symbols[0].replace(" 3 0 0 0 0 0", " 3 1 0 %d 0 0" % n, 1)
    n = s.op("_color", "lightcolor", "$c0")
    s.symbols[1] = s.symbols[1].replace(" 3 0 0 0 0 0", " 3 1 0 %d 0 0" % n, 1)
    n = s.op("_pointtransform", "from", "$s0", "$m0", "$m1", "$m2")
    s.symbols[2] = s.symbols[2].replace(" 3 0 0 0 0 0", " 3 1 0 %d 0 0" % n, 1)
    n = s.op("_matrix", "basis", *["$m%d" % i for i in range(16)])
    s.symbols[3] = s.symbols[3].replace(" 3 0 0 0 0 0", " 3 1 0 %d 0 0" % n, 1)
    s.op("_illuminate", "L", "from")
    s.op("_assign", "Cl", "lightcolor")
    return s


def displacement():
    s = Shader("bumpy", 15)
    s.float(0.1)
    s.symbol("Km", 4, 5, init_count=1, init_start=1)
    s.symbol("$c0", 4, 2, value=0)
    s.symbol("P", 2, 10, detail=2)
    s.symbol("N", 22, 10, detail=2)
    s.op("_assign", "Km", "$c0")
    s.op("_calculatenormal", "N", "P")
    return s


def volume():
    s = Shader("fog", 16)
    s.string("rgb")
    s.float(8.0)
    s.symbol("distance", 4, 5, init_count=1, init_start=1)
    s.symbol("background", 3, 5, space=0)
    s.symbol("$c0", 4, 2, value=0)
    s.op("_assign", "distance", "$c0")
    return s


def imager():
    s = Shader("gamma", 17)
    s.float(2.2)
    s.symbol("g", 4, 5, init_count=1, init_start=1)
    s.symbol("$c0", 4, 2, value=0)
    s.op("_assign", "g", "$c0")
    return s


def shader_class():
    """A class of format 6: methods among the checked symbols (surface through opacity and
    lighting, and a displacement), a matrix constant and one of the identity."""
    s = Shader("layered", 12)
    s.float(0.5, 1.0)
    m = s.float(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1)
    for name, type_code in (("construct", 12), ("opacity", 17), ("lighting", 12),
                            ("displacement", 15), ("noise3", 12)):
        s.symbol(name, type_code, 8, value=0, detail=2, init_count=1, extra="0 1 1")
    s.symbol("Kd", 4, 5, init_count=1, init_start=1)
    s.symbol("xform", 20, 5, init_count=1, init_start=2)
    s.symbol("ident", 20, 5, init_count=1, init_start=3)
    s.symbol("$c0", 4, 2, value=0)
    s.symbol("$c1", 4, 2, value=1)
    s.symbol("$CM0", 20, 2, value=m)
    s.op("_assign", "Kd", "$c0", tail=" 0 0 0")
    s.op("_assignmatrix", "xform", "$CM0", tail=" 0 0 0")
    s.op("_assignmatrix", "ident", "$c1", tail=" 0 0 0")
    s.op("_return", tail=" 0 0 0")
    return s


def wild():
    """Things compiled shaders in the wild carry."""
    s = Shader("wild", 13)
    s.string("a string with blanks  ")
    s.string("")
    s.string("world")
    s.float("-1e+010", "1e-006", "3.5", "-0")
    s.symbol("p", 4, 5, init_count=1, init_start=0)          # count 1 but start 0
    s.symbol("q", 3, 5, space=2, init_count=1, init_start=1)
    s.symbol("$result_surface", 0, 15, space=-1, value=0, detail=0)
    s.symbol("odd", 25, 3, detail=1)                          # type above 22, detail 1
    s.symbol("neg", 4, 3, array=-2)                           # negative array length
    s.symbol("notaglobal", 4, 10, detail=2)                   # not in the global table
    s.symbol("$c0", 3, 2, value=0)                            # colour constant
    s.symbol("$c1", 4, 2, value=99)                           # value index out of range
    s.symbol("surf", 13, 3)                                   # non-storage among checked
    s.op("_color", "q", "$c0", tail=" 0 0 0")                # three further integers
    s.op("_assign", "p", "$c1", sep=" ")                     # a blank instead of the tab
    s.op("_nil")
    s.op("_unknownop", 9, 8, 7)
    s.ops.append("_short\t1")                                  # a bad operator line
    return s


def arrays():
    """Array defaults in both forms: constant arrays assigned whole (one of a huge declared
    length), and _arrayassign runs in order, out of order, repeated and past the length."""
    s = Shader("arrays", 13)
    s.string("a.tex")
    s.string("b.tex")
    idx = s.float(0, 1, 2, 3)
    vals = s.float(10, 20, 30)
    col = s.float(1, 0, 0, 0, 1, 0)
    s.symbol("res", 4, 5, init_count=1, init_start=1, array=2)
    s.symbol("tints", 3, 5, init_count=1, init_start=2, array=2)
    s.symbol("names", 6, 5, init_count=1, init_start=3, array=-1)
    s.symbol("huge", 20, 5, init_count=1, init_start=4, array=2147483647)
    s.symbol("w", 4, 5, init_count=5, init_start=5, array=3)
    s.symbol("knots", 4, 5, init_count=2, init_start=10, array=-1)
    for i in range(4):
        s.symbol("$i%d" % i, 4, 2, value=idx + i)
    s.symbol("$k", 4, 2, value=vals)
    s.symbol("$CA", 4, 2, value=vals, array=3)
    s.symbol("$CAc", 3, 2, value=col, array=2)
    s.symbol("$CAs", 6, 2, value=0, array=2)
    s.symbol("$CAh", 4, 2, value=vals, array=2147483647)
    s.op("_assign", "res", "$CA")
    s.op("_assign", "tints", "$CAc")
    s.op("_assign", "names", "$CAs")
    s.op("_assignmatrix", "huge", "$CAh")
    s.op("_arrayassign", "w", "$i2", "$k")
    s.op("_arrayassign", "w", "$i0", "$k")
    s.op("_arrayassign", "w", "$i1", "$k")
    s.op("_arrayassign", "w", "$i0", "$i3")
    s.op("_arrayassign", "w", "$i3", "$k")
    s.op("_arrayassign", "knots", "$i1", "$k")
    s.op("_arrayassign", "knots", "$i0", "$CA")
    s.op("_return")
    return s


def main():
    shaders = {
        "surface-arrays": arrays().text(),
        "surface-every-parameter-type": surface().text(def_tail=" 0"),
        "light-matrix-and-transform": light().text(header="shader_obj 2.3 2 7",
                                                   per_line=1),
        "displacement-no-header": displacement().text(header=None),
        "volume-eleven-fields": volume().text(),
        "imager": imager().text(header="shader_obj 4.1 1"),
        "wild-in-the-wild-forms": wild().text(checked=13, arg_count_tail=" trailing"),
        "class-format-6": shader_class().text(header="shader_obj 6.1 1 0"),
    }
    light_lines = shaders["light-matrix-and-transform"]
    light_lines.insert(1, "# a skipped line")
    volume_lines = shaders["volume-eleven-fields"]
    volume_lines[1] = volume_lines[1].rsplit(" ", 1)[0]  # definition line without a kind
    for name, lines in shaders.items():
        write("fuzz_loader", name + ".slo", join(lines))
    write("fuzz_loader", "surface-crlf.slo", join(shaders["surface-every-parameter-type"],
                                                  "\r\n"))
    write("fuzz_loader", "light-lfcr.slo", join(light_lines, "\n\r"))
    write("fuzz_loader", "displacement-cr.slo", join(shaders["displacement-no-header"], "\r"))
    # A first byte of 0 asks the target to gzip the rest, 1 and 2 to read the rest after
    # the next byte (plain or gzipped) through a small buffer; a file that is already gzip
    # data goes through the stream's reader as it is.
    write("fuzz_loader", "surface-wrapped.bin", b"\0" + join(shaders["surface-every-parameter-type"]))
    write("fuzz_loader", "light-lfcr-3-byte-buffer.bin", b"\1\2" + join(light_lines, "\n\r"))
    write("fuzz_loader", "surface-crlf-gzip-5-byte-buffer.bin",
          b"\2\4" + join(shaders["surface-every-parameter-type"], "\r\n"))
    write("fuzz_loader", "imager-gzip-file.slo.gz",
          gzip.compress(join(shaders["imager"]), mtime=0))
    write("fuzz_loader", "empty-sections.slo",
          join(["shader_obj 4.0 1 1", "empty 0 0 0 0 0 0 0 0 0 0 13", "0 0", "0", "0", "0",
                "0"]))
    write("fuzz_loader", "format-too-new.slo", join(["shader_obj 7.0 1 1", "x"]))

    # -----------------------------------------------------------------------------------
    # Defaults files.
    write("fuzz_defaults", "typical.ini", join([
        "# installation defaults",
        "/shaderpath .:${KWFUZZ}/shaders:&",
        "/standardshaderpath ${ZEVIZADU}/lib/shaders",
        "/vfxmasterpath @:&:lib",
        "/standardvfxmasterpath ${UNSET-/tmp}",
        "/vfxinstancepath &:@",
        "/standardvfxinstancepath //c/vfx/%ARCH",
        "/architecture/intelnt x86/$ARCH",
        "/files/char/dir \\",
        "/files/char/extension .",
        "/files/char/path ;",
        "/files/max/name 12",
        "/files/max/extension 3",
        "/files/remapnames yes",
        "/files/mapslashtodir ON",
        "/files/host/os os/2",
        "/files/mapfile names.map",
    ]))
    write("fuzz_defaults", "line-forms-crlf.ini", join([
        "   # a comment after blanks",
        "#",
        "/keyalone",
        "/keyoneblank ",
        "/keytwoblanks  ",
        "\t/tabbed\t   value with trailing blanks   ",
        "/hash # not a comment",
        "/shaderpath first",
        "/shaderpath second:&",
        "/files/host/os Unix",
        "/files/remapnames True",
        "/files/max/name -5",
        "/files/max/extension 0",
        "",
    ], "\r\n"))
    write("fuzz_defaults", "expansions.ini", join([
        "/a ${KWFUZZ}",
        "/b ${KWFUZZ-default}",
        "/c ${KWEMPTY-default}",
        "/d ${UNSET}",
        "/e ${UNSET-/tmp}",
        "/f $KWFUZZ and ${KWFUZZ and $",
        "/g ${ZEVIZADU}/lib",
        "/h ${ZEVIZADU-/x}",
        "/i ${}${-}${KWFUZZ}}${",
        "/shaderpath ${KWFUZZ}:${ZEVIZADU}/shaders:@:&",
    ]))
    write("fuzz_defaults", "long-lines.ini",
          join(["/long " + "x" * 1494, "/standardshaderpath " + ":".join(["dir%d" % i for i in
                                                                             range(150)])]))
    write("fuzz_defaults", "settings-mac.ini", join([
        "/files/host/os mac",
        "/files/char/dir :",
        "/files/char/path ,",
        "/files/mapslashtodir 1",
        "/shaderpath a/b,c/d,&",
        "/files/max/name 31",
        "/files/max/extension -1",
    ]))

    # -----------------------------------------------------------------------------------
    # Path inputs: seven bytes of settings, names (one per line), NUL, the map file.
    def paths(name, dir_char=b"/", ext=b".", sep=b":", max_name=0, max_ext=0, flags=0x08,
              host=2, arch=0, names=(), mapfile=b""):
        header = dir_char + ext + sep + struct.pack("bb", max_name, max_ext)
        header += bytes([(flags & 0x0f) | (host << 4), arch])
        data = header + b"\n".join(n.encode("latin-1") for n in names)
        if flags & 0x04:
            data += b"\0" + mapfile
        write("fuzz_paths", name, data)

    map_text = b"# comment\n\nplastic.slo mapped.slo\nabs.slo /lib/x.slo\nnoword.slo\n" \
               b"AAA.slo aaa.slo\naaa.slo second.slo\n" + b"long" + b"y" * 300 + b" z\n"
    paths("drives-and-tokens", flags=0x08 | 0x04, names=[
        "c:/x/y.slo", "c:\\x\\y.slo", "//c/shaders", "/D|/x", "//e|/x", "///f|/x", "//c/",
        "/c|", "//server/share/x", "//a/share", "x//c/y", "lib/$ARCH/x", "%ARCH%ARCH",
        "a$ARCHb%ARCHc$ARCHd", "dir/plastic.slo", "abs.slo"], mapfile=map_text)
    paths("shorten-12-3", max_name=12, max_ext=3, flags=0, names=[
        "verylongname.html", "ab.html", "abcdefghijklmn", "a.b.c.d", "dir.x/verylongname.html"])
    paths("shorten-8-0", max_name=8, max_ext=0, flags=0, arch=2, names=[
        "longfilename.txt", "abcdefghij", "a.verylongextension"])
    paths("map-lookups", flags=0x04 | 0x01, host=0, arch=1, names=[
        "dir/plastic.slo", "plastic.slo", "aaa.slo", "AAA.slo", "!x", "noword.slo", "missing",
        "long" + "y" * 300], mapfile=map_text)
    paths("backslash-os2", dir_char=b"\\", sep=b";", flags=0x08 | 0x01, host=3, arch=3, names=[
        "c:\\dir\\file.slo", "a/b/c", "&;@;x", "c:file"])
    paths("mac-netrman", dir_char=b":", flags=0x08, host=1, names=["disk:folder:file", "a/b"])
    paths("search-path-values", flags=0x08, names=[
        "lib", ".::lib:", "x:lib", "missing:lib", "&:@:lib", "@", "/nowhere:l:ib", "%ARCH:."])
    paths("search-path-unbuffered", dir_char=b"\\", sep=b";", flags=0x08 | 0x02 | 0x01,
          names=["lib;.", "l;ib", ";;lib;;"])
    paths("negative-limits", max_name=-3, max_ext=-7, flags=0, host=4, names=[
        "name.ext", "x", "", "host:name"])

    # -----------------------------------------------------------------------------------
    # Dialog-script files as --update reads them: a header, then blocks and empty lines.
    header = ("# Houdini VazeroZor Dialog Script generated automatically\n"
              "# by knobwright. Contact someone@example.org\n"
              "# Generated: Thu Jan 01 00:00:00 1970\n\n")

    def block(word, body="", end="\n"):
        lines = ["#", "# Generated from VazeroZor Shader x.slo", "#", "command {",
                 "\thelp {", '\t\t"Automatically generated by knobwright - no help available"',
                 "\t}", "\tname        " + word] + body.splitlines() + ["}"]
        return end.join(lines) + end

    parm = '\tparm {\n\t\tname    Kd\n\t\tdefault { "a\n}\nb" }\n\t}'
    write("fuzz_update", "blocks-and-empty-lines",
          (header + block("matte", parm) + "\n\n" + block('"my shaders/odd"') +
           block("matte")).encode())
    write("fuzz_update", "crlf", (header.replace("\n", "\r\n") + block("a", end="\r\n") +
                                  "\r\n" + block('"two\r\nlines"', end="\r\n")).encode())
    write("fuzz_update", "block-does-not-end", (header + block("a") + block("b")[:60]).encode())
    write("fuzz_update", "stray-text", (header + block("a") + "notes\n" + block("b")).encode())
    write("fuzz_update", "no-last-line-end", (header + block("a")[:-1]).encode())


main()
