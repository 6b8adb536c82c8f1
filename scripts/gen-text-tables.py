#!/usr/bin/env python3
"""Writes src/text/code_tables_data.hpp, the GB18030 and Big5 tables of the text library.

The one source is the C library's iconv on the machine that runs this script (glibc 2.36 on
Debian 12), called through ctypes: every two-byte code of GB18030 and Big5 and every four-byte
GB18030 code of the Basic Multilingual Plane is converted on its own. The tests check the
result against Python's codecs, which are a separate implementation.

Where glibc and the other decoders in use differ, the program takes the GB18030-2022 mappings
as the Unicode Technical Committee recommends them (and as browsers decode them), with these
changes to what glibc gives:

- FE51, FE52, FE53, FE6C, FE76, FE91: glibc decodes them to the CJK Extension B characters
  U+20087, U+20089, U+200CC, U+215D7, U+2298F, U+241FE, which have four-byte codes of their
  own, so two codes would decode to one character. They keep their private-use code points
  U+E816, U+E817, U+E818, U+E831, U+E83B, U+E855, as GB18030-2022 itself, Python and
  browsers map them.
- The 18 four-byte codes that GB18030-2005 used for U+FE10..U+FE19 and U+9FB4..U+9FBB, whose
  characters moved to two-byte codes in 2022: glibc no longer decodes them; here they still
  decode to those characters (so text written by a 2005 encoder reads right), while the
  encoder uses the two-byte codes.
- The private-use code points that the 2022 moves freed (U+E78D..U+E796, U+E81E, U+E826,
  U+E82B, U+E82C, U+E832, U+E843, U+E854, U+E864) and U+E816.. above still encode to their
  two-byte codes, so text decoded by an older decoder can be sent back unchanged.

Big5 is glibc's BIG5 table, the Big5 of Windows (code page 950): the euro sign at A3E1, the
ETEN additions F9D6..F9FE, and C6A1..C8FE as private-use characters.

Usage: scripts/gen-text-tables.py (rewrites the file and lays it out with clang-format-14).
"""
import ctypes
import ctypes.util
import os
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "src", "text", "code_tables_data.hpp")

libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
libc.iconv_open.restype = ctypes.c_void_p
libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
libc.iconv.restype = ctypes.c_size_t
libc.iconv.argtypes = [ctypes.c_void_p] + [ctypes.c_void_p] * 4
libc.gnu_get_libc_version.restype = ctypes.c_char_p


class Converter:
    """One glibc iconv descriptor; converts one complete input at a time."""

    def __init__(self, to, frm):
        self.cd = libc.iconv_open(to.encode(), frm.encode())
        if self.cd in (None, ctypes.c_void_p(-1).value):
            sys.exit(f"gen-text-tables: iconv cannot convert {frm} to {to}")

    def __call__(self, data):
        libc.iconv(self.cd, None, None, None, None)
        inbuf = ctypes.create_string_buffer(data, len(data))
        inp = ctypes.c_void_p(ctypes.addressof(inbuf))
        inleft = ctypes.c_size_t(len(data))
        out = ctypes.create_string_buffer(64)
        outp = ctypes.c_void_p(ctypes.addressof(out))
        outleft = ctypes.c_size_t(64)
        r = libc.iconv(self.cd, ctypes.byref(inp), ctypes.byref(inleft), ctypes.byref(outp),
                       ctypes.byref(outleft))
        if r == ctypes.c_size_t(-1).value or inleft.value != 0:
            return None
        libc.iconv(self.cd, None, None, ctypes.byref(outp), ctypes.byref(outleft))
        return out.raw[:64 - outleft.value]


def decoder(name):
    conv = Converter("UTF-32BE", name)

    def decode(data):
        out = conv(data)
        if out is None:
            return None
        cps = [int.from_bytes(out[i:i + 4], "big") for i in range(0, len(out), 4)]
        return cps[0] if len(cps) == 1 else None

    return decode


def encoder(name):
    conv = Converter(name, "UTF-32BE")
    return lambda cp: conv(cp.to_bytes(4, "big"))


GB_TRAILS = list(range(0x40, 0x7F)) + list(range(0x80, 0xFF))
BIG5_TRAILS = list(range(0x40, 0x7F)) + list(range(0xA1, 0xFF))
LEADS = range(0x81, 0xFF)

# Two-byte codes whose glibc mapping is replaced (see the module comment).
GB_TWO_BYTE_PRIVATE = {0xFE51: 0xE816, 0xFE52: 0xE817, 0xFE53: 0xE818, 0xFE6C: 0xE831,
                       0xFE76: 0xE83B, 0xFE91: 0xE855}
# Private-use code points that encode to a two-byte code whose character moved in 2022.
GB_ENCODE_ONLY = {0xE78D: 0xA6D9, 0xE78E: 0xA6DA, 0xE78F: 0xA6DB, 0xE790: 0xA6DC,
                  0xE791: 0xA6DD, 0xE792: 0xA6DE, 0xE793: 0xA6DF, 0xE794: 0xA6EC,
                  0xE795: 0xA6ED, 0xE796: 0xA6F3, 0xE81E: 0xFE59, 0xE826: 0xFE61,
                  0xE82B: 0xFE66, 0xE82C: 0xFE67, 0xE832: 0xFE6D, 0xE843: 0xFE7E,
                  0xE854: 0xFE90, 0xE864: 0xFEA0}
GB_BMP_POINTERS = 39420  # 81308130 .. 8431A439


def four_byte(pointer):
    b1, r = divmod(pointer, 12600)
    b2, r = divmod(r, 1260)
    b3, b4 = divmod(r, 10)
    return bytes([0x81 + b1, 0x30 + b2, 0x81 + b3, 0x30 + b4])


def gb18030_tables():
    dec = decoder("GB18030")
    two = []
    for lead in LEADS:
        for trail in GB_TRAILS:
            code = lead << 8 | trail
            cp = GB_TWO_BYTE_PRIVATE.get(code) or dec(bytes([lead, trail]))
            if cp is None or cp > 0xFFFF:
                sys.exit(f"gen-text-tables: GB18030 {code:04X} has no BMP mapping in glibc")
            two.append(cp)
    four = [dec(four_byte(p)) for p in range(GB_BMP_POINTERS)]
    # Codes glibc leaves out inside a linear run take the run's code point.
    for p, cp in enumerate(four):
        if cp is None:
            prev = next((q for q in range(p - 1, -1, -1) if four[q] is not None), None)
            nxt = next((q for q in range(p + 1, GB_BMP_POINTERS) if four[q] is not None), None)
            if prev is None or nxt is None or four[nxt] - four[prev] != nxt - prev:
                sys.exit(f"gen-text-tables: four-byte pointer {p} unmapped outside a run")
            four[p] = four[prev] + (p - prev)
    ranges = []
    for p, cp in enumerate(four):
        if not ranges or cp != four[p - 1] + 1:
            ranges.append((p, cp))
    return two, ranges


def big5_tables():
    dec = decoder("BIG5")
    enc = encoder("BIG5")
    table = []
    first = {}
    for lead in LEADS:
        for trail in BIG5_TRAILS:
            cp = dec(bytes([lead, trail]))
            if cp is not None and cp > 0xFFFF:
                sys.exit(f"gen-text-tables: Big5 {lead:02X}{trail:02X} maps beyond the BMP")
            table.append(cp or 0)
            if cp and cp not in first:
                first[cp] = lead << 8 | trail
    # Characters with two codes whose encoder does not take the first one.
    encode_choice = {}
    for cp, code in sorted(first.items()):
        got = enc(cp)
        if got is None or len(got) != 2:
            sys.exit(f"gen-text-tables: glibc cannot encode U+{cp:04X} back to Big5")
        got_code = got[0] << 8 | got[1]
        if got_code != code:
            encode_choice[cp] = got_code
    return table, encode_choice


def hex_literal(values, indent="    ", per_line=22):
    text = "".join(f"{v:04X}" for v in values)
    step = per_line * 4
    return "\n".join(f'{indent}"{text[i:i + step]}"' for i in range(0, len(text), step))


def main():
    two, ranges = gb18030_tables()
    big5, big5_choice = big5_tables()
    version = libc.gnu_get_libc_version().decode()
    lines = [
        "// Generated by scripts/gen-text-tables.py from the iconv tables of glibc " + version + ";",
        "// do not edit. The script says where the tables depart from glibc and why.",
        "#pragma once",
        "",
        "#include <cstdint>",
        "#include <string_view>",
        "",
        "namespace velmora::text::detail {",
        "",
        "// GB18030 two-byte codes: lead 81..FE, trail 40..7E and 80..FE, 190 codes per lead;",
        "// four hexadecimal digits per code point.",
        "inline constexpr std::string_view gb18030_two_byte_hex =",
        hex_literal(two) + ";",
        "",
        "// GB18030 four-byte codes of the BMP as runs: from `pointer` on, pointer + k decodes to",
        "// code_point + k up to the next run. pointer = (b1 - 0x81) * 12600 + (b2 - 0x30) * 1260 +",
        "// (b3 - 0x81) * 10 + (b4 - 0x30).",
        "struct FourByteRun {",
        "    uint32_t pointer;",
        "    uint16_t code_point;",
        "};",
        "inline constexpr FourByteRun gb18030_four_byte_runs[] = {",
    ]
    for p, cp in ranges:
        lines.append(f"    {{{p}, 0x{cp:04X}}},")
    lines += [
        "};",
        f"inline constexpr uint32_t gb18030_bmp_pointers = {GB_BMP_POINTERS};",
        "",
        "// Code points the GB18030 encoder sends as a two-byte code that decodes to another one.",
        "struct EncodeChoice {",
        "    uint16_t code_point;",
        "    uint16_t code;",
        "};",
        "inline constexpr EncodeChoice gb18030_encode_only[] = {",
    ]
    for cp, code in sorted(GB_ENCODE_ONLY.items()):
        lines.append(f"    {{0x{cp:04X}, 0x{code:04X}}},")
    lines += [
        "};",
        "",
        "// Big5 two-byte codes: lead 81..FE, trail 40..7E and A1..FE, 157 codes per lead; 0000",
        "// where the code is not assigned.",
        "inline constexpr std::string_view big5_hex =",
        hex_literal(big5) + ";",
        "",
        "// Characters with two Big5 codes: the encoder takes the first code, except for these.",
        "inline constexpr EncodeChoice big5_encode_choice[] = {",
    ]
    for cp, code in sorted(big5_choice.items()):
        lines.append(f"    {{0x{cp:04X}, 0x{code:04X}}},")
    lines += ["};", "", "} // namespace velmora::text::detail", ""]
    with open(OUT, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))
    fmt = shutil.which("clang-format-14")
    if fmt:
        subprocess.run([fmt, "-i", OUT], check=True)
    print(f"gen-text-tables: wrote {os.path.relpath(OUT, ROOT)}: {len(two)} GB18030 two-byte codes,"
          f" {len(ranges)} four-byte runs, {sum(1 for v in big5 if v)} Big5 codes,"
          f" {len(big5_choice)} Big5 encoder choices")


if __name__ == "__main__":
    main()
