#!/usr/bin/env python3
"""Writes the report fixtures: crafted.pch (a dump image with the cases that
matter), crafted.out (its report) and zero.out (the report of the all-zero
bank held before any load). The reports are built here a second way, from
the bytes and bits of the image rather than from the bank record, so the
fixtures do not merely repeat what the program prints.

    python3 tests/report/golden.py tests/report
"""
import sys

HEADER_FILE = "heading.txt"   # the column heading block, one line each


def crafted_image():
    img = bytearray(1634)
    img[0] = 0x05                                   # MIDI channel
    for i in range(1, 257):                         # sequencer bytes
        img[i] = (i * 37 + 11) & 0xFF
    for i, v in {1: 0xA5, 9: 0x09, 10: 0x80, 99: 0xFF, 100: 0x01, 256: 0x7E}.items():
        img[i] = v
    img[257] = 0xEE                                 # carried, not shown
    img[258] = 0x00                                 # only this chord byte is shown
    for i in range(259, 266):
        img[i] = 0xFF
    for i in range(266, 288):
        img[i] = 0x55
    progs = [bytearray(21) for _ in range(64)]
    progs[1][2] = 0x40                              # MODE
    progs[1][0] = 0xFF                              # both OCTAVE and WAVEFORM 4
    progs[2][2] = 0x80                              # CHORUS bit set: shows 0
    progs[2][0] = 0xFF
    progs[3][4], progs[3][5] = 0xE0, 0x00           # DCO 1 LEVEL 28
    progs[4][4], progs[4][5] = 0x00, 0x03           # DCO 1 LEVEL 3
    progs[5][6], progs[5][2] = 0x7F, 0x40           # CUTOFF 127 with MODE
    progs[6][6] = 0x64                              # CUTOFF 100 without MODE
    progs[7] = bytearray([0xFF] * 21)               # every bit set
    x = 12345
    for p in range(8, 64):
        for b in range(21):
            x = (x * 1103515245 + 12345) & 0xFFFFFFFF
            progs[p][b] = (x >> 16) & 0xFF
    for p in range(64):
        img[288 + 21 * p: 309 + 21 * p] = progs[p]
    img[1632] = 0x3C                                # carried, not read
    img[1633] = sum(img[:1633]) & 0xFF
    return bytes(img)


def bits(byte):
    return "".join(str((byte >> (7 - k)) & 1) for k in range(8))


def program_row(number, b):
    """One table row from the program's 21 bytes, column by column."""
    mode = (b[2] >> 6) & 1 == 1

    def deg(first_byte, shift):
        v = int.from_bytes(bytes(b[first_byte:first_byte + 5]), "little") >> shift
        return [(v >> (5 * i)) & 31 for i in range(6)]

    f = []   # (value, format) for columns 1 to 48; None for a blank field
    f.append((number, " %2d"))
    f += [((b[0] & 3) + 1, "  %d"), (((b[0] >> 4) & 3) + 1, "  %d")]
    f += [((b[1] >> k) & 1, "  %d") for k in range(4)]
    f.append(((b[5] & 3) + 4 * (b[4] >> 5), " %2d"))
    f.append((((b[2] >> 6) & 1) + 1, "  %d"))
    second = [(((b[0] >> 2) & 3) + 1, "  %d"), (((b[0] >> 6) & 3) + 1, "  %d")]
    second += [((b[1] >> k) & 1, "  %d") for k in range(4, 8)]
    second += [((b[5] >> 2) & 31, " %2d"), (b[3] & 15, " %2d"), (b[2] & 3, "  %d")]
    f += second if mode else [None] * 9
    f += [(b[3] >> 4, " %2d"), (b[6] & 127, " %2d"), ((b[20] >> 2) & 15, " %2d"),
          (b[20] >> 6, "  %d"), (((b[4] >> 4) & 1) + 1, "  %d"), (b[4] & 15, " %2d"),
          ((b[6] >> 7) + 1, "  %d"), (1 - (b[2] >> 7), "  %d")]
    f += [(v, " %2d") for v in deg(9, 0)]                       # elements 72-101
    f += [(v, " %2d") for v in deg(12, 6)] if mode else [None] * 6   # 102-131
    f += [(v, " %2d") for v in deg(16, 4)]                      # 132-161
    f += [(b[7] & 15, " %2d"), (b[7] >> 4, " %2d"), (b[8] & 15, " %2d"), (b[8] >> 4, " %2d")]
    assert len(f) == 48
    return "".join("   " if x is None else x[1] % x[0] for x in f)


def report(img, header):
    """img None: the all-zero bank record, whose constant bytes are 0 too."""
    zero = img is None
    if zero:
        img = bytes(1634)
    intro = [0, 0, 0, 0] if zero else [0xF0, 0x42, 0x21, 0x06]
    labels = ["Korg ID Status : ", "Korg ID Data   : ", "Format ID Data : ", "MDK ID Status  : "]
    lines = [l + bits(v) for l, v in zip(labels, intro)]
    lines.append("MIDI Ch. Info  : " + bits(img[0]))
    lines.append("Take Number From Above, add 1 & get your MIDI RCV Ch.")
    lines.append("Sequencer Data - 256 Bytes")
    lines += ["%dByte  %s" % (i, bits(img[i])) for i in range(1, 257)]
    lines.append("Chord Data : " + bits(img[258]))
    lines += header
    lines.append("At PrintPrograms")
    numbers = [10 * (p // 8 + 1) + p % 8 + 1 for p in range(64)]
    lines += [program_row(numbers[p], img[288 + 21 * p: 309 + 21 * p]) for p in range(64)]
    lines.append("CheckSUM : " + bits(img[1633]))
    lines.append("EOX Designator : " + bits(0 if zero else 0xF7))
    assert len(lines) == 351
    return "".join(l + "\r\n" for l in lines).encode("ascii")


def main(folder):
    header = open(f"{folder}/{HEADER_FILE}").read().split("\n")[:20]
    zero_row = program_row(11, bytes(21))
    # The all-zero program row, as it reads in words.
    assert zero_row == (" 11" + "  1  1  0  0  0  0  0  1" + " " * 27 + "  0  0  0  0  1  0  1  1"
                        + "  0" * 6 + " " * 18 + "  0" * 6 + "  0" * 4), zero_row
    img = crafted_image()
    open(f"{folder}/crafted.pch", "wb").write(img)
    open(f"{folder}/crafted.out", "wb").write(report(img, header))
    open(f"{folder}/zero.out", "wb").write(report(None, header))


if __name__ == "__main__":
    main(sys.argv[1])
