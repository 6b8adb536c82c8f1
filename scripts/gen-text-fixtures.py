#!/usr/bin/env python3
"""Writes the expected decodings of tests/text/fixtures/ with Python's own codecs.

Python's codecs are a separate implementation from glibc's iconv, from which
scripts/gen-text-tables.py makes the program's tables, so the tests compare two sources.
Every entry is what bytes.decode(codec, "replace") gives: code points in hexadecimal, joined
by "+" when the bytes give more than one.

- gb18030_two_byte.txt: every two-byte code, one line per lead byte ("81: 4E02 4E04 ...",
  trail 40..7E then 80..FE).
- gb18030_four_byte.txt: the four-byte codes at both ends and in the middle of every run of
  consecutive code points in the BMP, the supplementary planes' ends and samples, and codes
  outside the assigned ranges.
- big5.txt: every Big5 code, one line per lead byte (trail 40..7E then A1..FE), as the codec
  cp950 decodes it, followed by "/" and the codec big5's decoding where that differs; then
  "encode" lines with the code cp950 gives a character that has two codes.
- errors.txt: byte sequences that are no text, or that a read may cut, one per line:
  "<codec> <bytes> <expected>".

Usage: scripts/gen-text-fixtures.py
"""
import os

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "tests", "text", "fixtures")

GB_TRAILS = list(range(0x40, 0x7F)) + list(range(0x80, 0xFF))
BIG5_TRAILS = list(range(0x40, 0x7F)) + list(range(0xA1, 0xFF))
LEADS = range(0x81, 0xFF)


def entry(data, codec):
    return "+".join(f"{ord(c):04X}" for c in data.decode(codec, "replace"))


def header(text):
    return "".join(f"# {line}\n" if line else "#\n" for line in text.splitlines())


def write(name, text):
    with open(os.path.join(OUT, name), "w", encoding="ascii") as f:
        f.write(text)


def two_byte_gb18030():
    lines = [header("GB18030 two-byte codes as Python's gb18030 codec decodes each one alone.")]
    for lead in LEADS:
        lines.append(f"{lead:02X}: " + " ".join(entry(bytes([lead, t]), "gb18030")
                                                for t in GB_TRAILS) + "\n")
    write("gb18030_two_byte.txt", "".join(lines))


def four_byte(pointer):
    b1, r = divmod(pointer, 12600)
    b2, r = divmod(r, 1260)
    b3, b4 = divmod(r, 10)
    return bytes([0x81 + b1, 0x30 + b2, 0x81 + b3, 0x30 + b4])


def four_byte_gb18030():
    bmp = [four_byte(p).decode("gb18030") for p in range(39420)]
    picks = set()
    start = 0
    for p in range(1, 39421):
        if p == 39420 or ord(bmp[p]) != ord(bmp[p - 1]) + 1:
            picks.update({start, (start + p - 1) // 2, p - 1})
            start = p
    supplementary = [189000, 189001, 189000 + 0xFFFF, 189000 + 0x10000, 189000 + 0x1F600 - 0x10000,
                     189000 + 0x20087 - 0x10000, 189000 + 0x10FFFF - 0x10000]
    lines = [header("GB18030 four-byte codes as Python's gb18030 codec decodes them: both ends\n"
                    "and the middle of every run of consecutive BMP code points, samples of the\n"
                    "supplementary planes, and unassigned codes.")]
    for p in sorted(picks) + supplementary:
        b = four_byte(p)
        lines.append(f"{b.hex().upper()} {entry(b, 'gb18030')}\n")
    # Also the codes around the ones that GB18030-2005 and 2022 changed.
    for h in ["8135F436", "8135F437", "8135F438", "84318236", "84318335", "82359037",
              "82359134", "8431A530", "8431A630", "84318730", "8530A530", "8F39FE39", "90308130",
              "E3329A35", "E3329A36", "E4308130", "FE39FE39", "FE308130"]:
        lines.append(f"{h} {entry(bytes.fromhex(h), 'gb18030')}\n")
    write("gb18030_four_byte.txt", "".join(lines))


def big5():
    lines = [header("Big5 codes as Python's cp950 codec decodes each one alone, then \"/\" and\n"
                    "the big5 codec's decoding where it differs; \"encode\" lines give the code\n"
                    "cp950 writes for a character that has two codes.")]
    seen = {}
    for lead in LEADS:
        cells = []
        for t in BIG5_TRAILS:
            b = bytes([lead, t])
            a, c = entry(b, "cp950"), entry(b, "big5")
            cells.append(a if a == c else f"{a}/{c}")
            s = b.decode("cp950", "replace")
            if len(s) == 1 and s != "\ufffd":
                seen.setdefault(s, []).append(b)
        lines.append(f"{lead:02X}: " + " ".join(cells) + "\n")
    for s, codes in sorted(seen.items()):
        if len(codes) > 1:
            lines.append(f"encode {ord(s):04X} {s.encode('cp950').hex().upper()}\n")
    write("big5.txt", "".join(lines))


ERROR_CASES = {
    "utf-8": ["41FF42", "E4B8", "E4B841", "F09F98", "F09F9841", "C0AF", "EDA080", "F4908080",
              "80BF", "E4B8ADE4", "F0E4B8AD", "FF"],
    "gb18030": ["81", "8130", "813081", "81FF", "817F", "81FF41", "8129", "81308141",
                "8130813A", "8130FF41", "8431A53041", "E3329A3641", "FE39FE3941", "E43081304142",
                "A1A1", "8141", "FF41", "81308130", "8431A439", "90308130", "E3329A35",
                "8135F437", "84318236", "A8BC", "CEC2B6C8", "A17F41", "A1A0A1A1"],
    "big5": ["A1", "A140", "A14041", "8140", "81FF", "A17F", "A1A0A140", "A1FF", "A3C041",
             "A3FE41", "FF41", "8041", "A4A4A4", "A4A4A441", "A3E1"],
    "cp950": ["A3E1", "A3E141", "F9D6", "F9FE", "C6A1", "C87E41", "C8FE41"],
    "utf-16-le": ["4100", "41", "00D8", "00D84100", "00D800DC", "00DC4100", "3DD800DE",
                  "00D800D8", "00D800", "00DC", "0A000D00", "2D4E0000", "FFFE4100"],
    "utf-16-be": ["0041", "D800", "D8000041", "D800DC00", "DC000041", "D83DDE00", "D800D800",
                  "D80000", "000A000D", "4E2D"],
    "latin-1": ["00417F80FF", "E9C0"],
}


def errors():
    lines = [header("Byte sequences as Python decodes them whole, with errors=\"replace\".")]
    for codec, cases in ERROR_CASES.items():
        for h in cases:
            lines.append(f"{codec} {h} {entry(bytes.fromhex(h), codec)}\n")
    write("errors.txt", "".join(lines))


def main():
    os.makedirs(OUT, exist_ok=True)
    two_byte_gb18030()
    four_byte_gb18030()
    big5()
    errors()
    print(f"gen-text-fixtures: wrote {os.path.relpath(OUT, ROOT)}")


if __name__ == "__main__":
    main()
