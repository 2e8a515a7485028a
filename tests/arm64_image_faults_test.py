#!/usr/bin/env python3
"""The ARM64 image check against faults planted in copies of the built
image, one a copy: each copy must fail the image test with its own
complaint, and the image itself must pass. Each fault goes where the
image's own code or unwind data offers a place for it, found from its
listings, so the test follows the image as it changes:

- an ARMv8.1 atomic (casal) in place of a register copy;
- one unwind code that puts a register pair 16 bytes off its slot;
- a register copy made to write x18;
- a store to sp's frame moved 8 bytes below sp;
- a frame set up (str x30, [sp, #-16]!) in padding without unwind data;
- a ret in a function's body, after its prologue;
- the first frame record pushed by 8 bytes, off sp's 16-byte alignment.

  arm64_image_faults_test.py IMAGE_TEST DLL VERSION SCRATCH
"""
import os
import re
import struct
import subprocess
import sys

# The checker's own reading of the listings, without writing bytecode into
# the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from arm64_image_check import normalise, read_unwind, split_operands  # noqa: E402


def sections(image):
    """(virtual address, virtual size, file offset) of each section, and the
    image base."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    count, optional_size = struct.unpack_from("<H", image, pe + 6)[0], \
        struct.unpack_from("<H", image, pe + 20)[0]
    optional = pe + 24
    base = struct.unpack_from("<Q", image, optional + 24)[0]
    table = optional + optional_size
    out = []
    for k in range(count):
        size, rva, _, raw = struct.unpack_from("<IIII", image, table + 40 * k + 8)
        out.append((base + rva, size, raw))
    return out, base


def main():
    image_test, dll, version, scratch = sys.argv[1:5]
    os.makedirs(scratch, exist_ok=True)
    image = bytes(open(dll, "rb").read())
    table, _ = sections(image)

    def offset_of(va):
        for start, size, raw in table:
            if start <= va < start + size:
                return raw + va - start
        raise ValueError(f"{va:#x} is in no section")

    listing = subprocess.run(["llvm-objdump-19", "-d", "--no-show-raw-insn", dll],
                             capture_output=True, text=True, check=True).stdout
    code = []
    for line in listing.splitlines():
        m = re.match(r"\s*([0-9a-f]+):\s+(\S+)\s*(.*)$", line)
        if m and not m.group(2).startswith("<"):
            code.append((int(m.group(1), 16), m.group(2),
                         split_operands(m.group(3).split("//")[0].strip())))
    unwind_text = subprocess.run(["llvm-readobj-19", "--unwind", dll], capture_output=True,
                                 text=True, check=True).stdout
    records = read_unwind(unwind_text)
    framed = [r for r in records if r["prologue"]]

    def inside(address):
        return any(r["start"] <= address < r["start"] + r["length"] for r in records)

    def body(record):
        """The function's instructions after its prologue."""
        first = record["start"] + 4 * len(record["prologue"])
        return [c for c in code if first <= c[0] < record["start"] + record["length"]]

    def word(va):
        return struct.unpack_from("<I", image, offset_of(va))[0]

    copies = [c for c in code if inside(c[0]) and c[1] == "mov" and len(c[2]) == 2 and
              re.fullmatch(r"x\d+", c[2][0]) and re.fullmatch(r"x\d+", c[2][1])]
    stores = [c for c in code if inside(c[0]) and c[1] == "str" and c[2][0].startswith("x") and
              re.fullmatch(r"\[sp, #0x[0-9a-f]+\]", c[2][1])]
    padding = [c for c in code if not inside(c[0]) and c[1] == "nop"]
    pushes = [c for c in code if c[1] == "stp" and c[2][:2] == ["x29", "x30"] and
              c[2][2] == "[sp, #-0x10]!"]
    faults = []  # (name, [(file offset, bytes)], the complaint expected)
    if len(copies) >= 2:
        faults.append(("an ARMv8.1 atomic", [(offset_of(copies[1][0]), 0xC8E8FD49)],
                       "beyond ARMv8.0-A with FP and NEON"))
        faults.append(("a write of x18", [(offset_of(copies[0][0]),
                                           (word(copies[0][0]) & ~0x1F) | 18)], "writes x18"))
    if stores:
        faults.append(("a store below sp", [(offset_of(stores[0][0]),
                                             0xF81F83E0 | (word(stores[0][0]) & 0x1F))],
                       "reaches below sp"))
    if padding:
        faults.append(("a frame without unwind data", [(offset_of(padding[0][0]), 0xF81F0FFE)],
                       "sets up a frame in code without unwind data"))
    if framed and body(framed[0]):
        faults.append(("a ret after the prologue", [(offset_of(body(framed[0])[0][0]), 0xD65F03C0)],
                       "a ret that ends no epilogue"))
    if pushes:
        faults.append(("sp off its alignment", [(offset_of(pushes[0][0]), 0xA9BFFBFD)],
                       "off its 16-byte alignment"))
    # A save_regp code (110010xx xxzzzzzz, the slot at z * 8) of an unpacked
    # record: its slot moved by 16 bytes.
    def moved_unwind_code():
        for block in re.split(r"\n\s*RuntimeFunction \{", unwind_text)[1:]:
            record = re.search(r"ExceptionRecord: (0x[0-9A-Fa-f]+)", block)
            prologue = re.search(r"Prologue \[(.*?)\n\s*\]", block, re.S)
            if not record or not prologue:
                continue
            at = 0
            for hexcode, text in re.findall(r"0x([0-9a-f]+)\s*;\s*(.*)", prologue.group(1)):
                value = int(hexcode, 16)
                if len(hexcode) == 4 and value >> 10 == 0b110010 and value & 0x3F < 62:
                    start = offset_of(int(record.group(1), 16))
                    header = struct.unpack_from("<I", image, start)[0]
                    epilogues, words = (header >> 22) & 0x1F, (header >> 27) & 0x1F
                    extended = epilogues == 0 and words == 0
                    if extended:
                        epilogues = struct.unpack_from("<I", image, start + 4)[0] & 0xFFFF
                    scopes = 0 if header >> 21 & 1 else epilogues
                    codes = start + 4 * (2 if extended else 1) + 4 * scopes
                    return (f"an unwind code moved ({normalise(text)})",
                            [(codes + at + 1, image[codes + at + 1] + 2, 1)],
                            "the prologue's unwind code")
                at += len(hexcode) // 2
        return None

    if moved := moved_unwind_code():
        faults.append(moved)

    failures = 0

    def run(path):
        result = subprocess.run([image_test, "--dll", path, "--version", version, "--toolchain",
                                 "msvc", "--machine", "arm64"], capture_output=True, text=True)
        return result.returncode, result.stdout + result.stderr

    status, output = run(dll)
    if status != 0:
        print("FAIL: the image itself does not pass:\n" + output)
        failures += 1
    if len(faults) < 7:
        print(f"FAIL: the image offers places for {len(faults)} of the 7 faults")
        failures += 1
    for k, (name, patches, expected) in enumerate(faults):
        copy = bytearray(image)
        for patch in patches:
            where, value = patch[0], patch[1]
            width = patch[2] if len(patch) > 2 else 4
            copy[where:where + width] = value.to_bytes(width, "little")
        path = os.path.join(scratch, f"fault-{k}.dll")
        open(path, "wb").write(copy)
        status, output = run(path)
        if status == 0 or expected not in output:
            print(f"FAIL: {name}: the image test gave (exit {status}):\n{output}")
            failures += 1
    if failures == 0:
        print(f"arm64 image check ok: each of {len(faults)} faults planted in the image fails it")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
