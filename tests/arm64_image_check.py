#!/usr/bin/env python3
"""Checks an ARM64 image's code as a binary analyser would, from
llvm-objdump's disassembly and llvm-readobj's unwind listing:

- every indirect branch (blr, br) of the library's own goes to a target that
  the guard's check routine passed: the branch register must hold the very
  value that was in x15 when the routine was called (followed through
  register copies and stack spills, along every path that reaches the
  branch), or a function loaded from the import table; the default dispatch
  routine alone branches to x15 itself;
- no import thunk is left unused;
- some function reads the stack cookie the load configuration names, and a
  corrupted cookie ends the process through __fastfail;
- every function that sets up a frame links it into the frame-pointer chain,
  in its code and in its unwind data, and has unwind data; code without
  unwind data neither moves sp nor stores to the stack;
- each function's unwind codes are its prologue and its epilogues,
  instruction by instruction (registers in their slots, the frame-pointer
  setup, the stack adjustments), every ret ends a described epilogue, and
  without a frame pointer the body leaves sp alone;
- no instruction writes x18 (the TEB on Windows), none reaches below sp
  (Windows has no red zone: an interrupt or a debugger may write there) and
  none moves sp by other than a multiple of 16;
- no instruction is beyond ARMv8.0-A with FP and NEON: the code decoded for
  that level (BASELINE) reads as the code decoded with every extension, so
  data in the code section, which both decode alike, does not count; hint
  space (PAC, BTI), which ARMv8.0 runs as NOPs, may differ.

  arm64_image_check.py DISASSEMBLY UNWIND --baseline BASELINE --check-pointer VA
      --iat VA SIZE --cookie VA [--entry VA]...
Prints one FAIL line per fault; exits 1 if there is one.
"""
import argparse
import re
import sys

GENERAL = [f"x{i}" for i in range(31)]
NO_DEFINITION = {
    "str", "strb", "strh", "stp", "stur", "sturb", "sturh", "stlr", "stlrb", "stlrh", "stnp",
    "cmp", "cmn", "tst", "ccmp", "ccmn", "fcmp", "fccmp", "b", "bl", "blr", "br", "ret", "cbz",
    "cbnz", "tbz", "tbnz", "nop", "brk", "dmb", "dsb", "isb", "msr", "prfm", "hint", "udf",
    "st1", "st2", "st3", "st4", "stxr", "stlxr",
}
# What the guard's check routine keeps: the argument registers, x8 and x15
# (the target); it may change the other temporaries and the link register.
CHECK_CLOBBERS = ["x9", "x10", "x11", "x12", "x13", "x14", "x16", "x17", "x30"]
CALL_CLOBBERS = [f"x{i}" for i in range(19)] + ["x30"]


def register(operand):
    """The x-register an operand names (w registers alias them), or None."""
    m = re.fullmatch(r"([xw])(\d+)", operand.strip())
    if m and int(m.group(2)) <= 30:
        return "x" + m.group(2)
    if operand.strip() in ("lr", "x30", "w30"):
        return "x30"
    if operand.strip() in ("fp", "x29", "w29"):
        return "x29"
    return None


def split_operands(text):
    """Operands split at top-level commas (not inside [] or {})."""
    parts, depth, current = [], 0, ""
    for ch in text:
        if ch in "[{":
            depth += 1
        elif ch in "]}":
            depth -= 1
        if ch == "," and depth == 0:
            parts.append(current.strip())
            current = ""
        else:
            current += ch
    if current.strip():
        parts.append(current.strip())
    return parts


def number(text):
    """An immediate (#0x10, #-8) or a branch target (0x180001c10 <name+0x10>)."""
    text = text.split("<")[0].strip().lstrip("#")
    return int(text, 0)


class Value:
    """What a register or stack slot holds: an identity (equal identities
    are the same value), whether the check routine passed it, what it is
    known to be ('guard': the check routine; 'import': an imported
    function), its constant and, for an address in the frame, its offset
    from sp at the function's entry, where known."""

    __slots__ = ("identity", "checked", "kind", "constant", "stack")

    def __init__(self, identity, checked=False, kind=None, constant=None, stack=None):
        self.identity, self.checked, self.kind, self.constant = identity, checked, kind, constant
        self.stack = stack

    def key(self):
        return (self.identity, self.checked, self.kind, self.constant, self.stack)


class State:
    __slots__ = ("registers", "stack_offset", "slots")

    def __init__(self, registers, stack_offset, slots):
        self.registers, self.stack_offset, self.slots = registers, stack_offset, slots

    def copy(self):
        return State(dict(self.registers), self.stack_offset, dict(self.slots))

    def key(self):
        return (tuple(sorted((r, v.key()) for r, v in self.registers.items())), self.stack_offset,
                tuple(sorted((o, v.key()) for o, v in self.slots.items())))


def entry_state(address):
    return State({r: Value(("entry", address, r)) for r in GENERAL}, 0, {})


def join(a, b, address):
    """What holds on both paths. Registers and slots that hold one value on
    each path hold one value after the join: a value the two paths name
    differently gets a name of its own, the same for all that held it."""
    places = [("r", r) for r in GENERAL]
    same_frame = a.stack_offset is not None and a.stack_offset == b.stack_offset
    if same_frame:
        places += [("s", o) for o in sorted(a.slots) if o in b.slots]

    def held(state, place):
        return state.registers[place[1]] if place[0] == "r" else state.slots[place[1]]

    groups = {}
    for place in places:
        pair = (held(a, place).identity, held(b, place).identity)
        groups.setdefault(pair, []).append(place)
    registers, slots = {}, {}
    for (first, second), members in groups.items():
        identity = first if first == second else ("join", address, min(members))
        for place in members:
            x, y = held(a, place), held(b, place)
            value = Value(identity, x.checked and y.checked, x.kind if x.kind == y.kind else None,
                          x.constant if x.constant == y.constant else None,
                          x.stack if x.stack == y.stack else None)
            if place[0] == "r":
                registers[place[1]] = value
            else:
                slots[place[1]] = value
    return State(registers, a.stack_offset if same_frame else None, slots)


def normalise(text):
    """An instruction as both listings can be compared in: one space after
    the mnemonic, x29 and x30 by number, immediates in decimal, an add or
    sub immediate's shift applied, readobj's "sub sp, #n" in full."""
    t = re.sub(r"\s+", " ", text.split("//")[0].strip().lower())
    t = re.sub(r"\bfp\b", "x29", t)
    t = re.sub(r"\blr\b", "x30", t)
    t = re.sub(r"#(-?(?:0x[0-9a-f]+|\d+))", lambda m: "#" + str(int(m.group(1), 0)), t)
    t = re.sub(r"^((?:add|sub) .*#)(\d+), lsl #12$", lambda m: m.group(1) + str(int(m.group(2)) << 12),
               t)
    t = re.sub(r"^(add|sub) sp, #", r"\1 sp, sp, #", t)
    return t.replace(", #0]", "]")


PAIR = re.compile(r"(stp|ldp) ([xdq])(\d+), ([xdq])(\d+), \[sp(?:, #(-?\d+))?\](!?)(?:, #(-?\d+))?$")


def expand_next(codes):
    """Unwind codes (as readobj lists them, normalised) with each "save
    next" written out: the pair after the one the code below it names, in
    the next 16 bytes (32 for q registers) past that one's slot."""
    out = []
    base, count = None, 0
    for code in reversed(codes):
        if code in ("save next", "restore next"):
            count += 1
            m = base and PAIR.match(base)
            if not m:
                out.append("unmatched " + code)
                continue
            width = 32 if m.group(2) == "q" else 16
            offset = 0 if (m.group(7) or m.group(8)) else int(m.group(6) or 0)
            offset += width * count
            out.append(f"{m.group(1)} {m.group(2)}{int(m.group(3)) + 2 * count}, "
                       f"{m.group(4)}{int(m.group(5)) + 2 * count}, [sp, #{offset}]")
        else:
            base, count = code, 0
            out.append(code)
    return list(reversed(out))


def mirrored(prologue):
    """The epilogue that undoes a packed prologue (in execution order):
    its steps backwards, loads for stores, each stack adjustment reversed;
    the frame-pointer setup needs no undoing."""
    out = []
    for step in reversed(prologue):
        if re.match(r"(mov x29, sp|add x29, sp, #\d+)$", step):
            continue
        m = re.match(r"(stp|str) (.*), \[sp, #-(\d+)\]!$", step)
        if m:
            out.append(f"{'ldp' if m.group(1) == 'stp' else 'ldr'} {m.group(2)}, [sp], #{m.group(3)}")
            continue
        m = re.match(r"(stp|str) (.*)$", step)
        if m:
            out.append(f"{'ldp' if m.group(1) == 'stp' else 'ldr'} {m.group(2)}")
            continue
        out.append(re.sub(r"^sub sp, sp, ", "add sp, sp, ", step))
    return out


def read_unwind(text):
    """Each function's unwind record: start, length, its prologue's steps in
    execution order, its epilogues as (start address or None for the
    function's end, steps), whether it is packed and a fragment."""
    records = []
    for block in re.split(r"\n\s*RuntimeFunction \{", text)[1:]:
        start = int(re.search(r"Function: (0x[0-9A-Fa-f]+)", block).group(1), 16)
        length = int(re.search(r"FunctionLength: (\d+)", block).group(1))
        fragment = re.search(r"Fragment: Yes", block) is not None

        def listed(body):
            steps = []
            for line in body.splitlines():
                line = line.strip()
                if not line:
                    continue
                steps.append(normalise(line.split(";", 1)[1] if ";" in line else line))
            return steps

        prologue_text = re.search(r"Prologue \[(.*?)\n\s*\]", block, re.S).group(1)
        codes = listed(prologue_text)
        ends = [i for i, c in enumerate(codes) if c.startswith("end")]
        prologue = list(reversed(expand_next(codes[:ends[0]] if ends else codes)))
        packed = re.search(r"\bCR: (\d+)", block) is not None
        epilogues = []
        if packed:
            epilogues.append((None, mirrored(prologue)))
        else:
            single = re.search(r"\n\s*Epilogue \[(.*?)\n\s*\]", block, re.S)
            if single:
                steps = listed(single.group(1))
                epilogues.append((None, expand_next([c for c in steps if not c.startswith("end")])))
            for scope in re.finditer(r"StartOffset: (\d+).*?Opcodes \[(.*?)\n\s*\]", block, re.S):
                steps = listed(scope.group(2))
                epilogues.append((start + 4 * int(scope.group(1)),
                                  expand_next([c for c in steps if not c.startswith("end")])))
        records.append({"start": start, "length": length, "prologue": prologue,
                        "epilogues": epilogues, "packed": packed, "fragment": fragment})
    return records


def memory_of(operands):
    """The index of an instruction's memory operand, or None."""
    for k, operand in enumerate(operands):
        if operand.startswith("["):
            return k
    return None


def written_registers(mnemonic, operands):
    """The general registers an instruction writes (w registers as their x),
    a base register's writeback included; calls' clobbers are not writes."""
    k = memory_of(operands)
    out = []
    if k is not None:
        if mnemonic in ("stxr", "stlxr", "stxp", "stlxp"):
            out.append(register(operands[0]))
        elif not mnemonic.startswith("st"):
            out += [register(o) for o in operands[:k]]
        if operands[k].endswith("!") or len(operands) > k + 1:
            out.append(register(operands[k].strip("[]!").split(",")[0]))
    elif mnemonic not in NO_DEFINITION and operands:
        out.append(register(operands[0]))
        if mnemonic in ("ldxp", "ldaxp") and len(operands) > 1:
            out.append(register(operands[1]))
    return {r for r in out if r is not None}


def moves_sp(mnemonic, operands):
    """Whether an instruction changes sp (a writeback of sp included)."""
    k = memory_of(operands)
    if k is not None:
        base = operands[k].strip("[]!").split(",")[0].strip()
        return base == "sp" and (operands[k].endswith("!") or len(operands) > k + 1)
    return bool(operands) and operands[0] == "sp" and mnemonic not in NO_DEFINITION


def stores_to_stack(mnemonic, operands):
    k = memory_of(operands)
    return k is not None and mnemonic.startswith("st") and \
        operands[k].strip("[]!").split(",")[0].strip() == "sp"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("disassembly")
    parser.add_argument("unwind")
    parser.add_argument("--baseline", required=True)
    parser.add_argument("--check-pointer", type=lambda s: int(s, 0), required=True)
    parser.add_argument("--iat", nargs=2, type=lambda s: int(s, 0), required=True)
    parser.add_argument("--cookie", type=lambda s: int(s, 0), required=True)
    parser.add_argument("--entry", action="append", type=lambda s: int(s, 0), default=[])
    args = parser.parse_args()
    iat_start, iat_size = args.iat
    failures = []

    def read_listing(path):
        """Each address's instruction, as written, in order ('<unknown>' and
        data directives included)."""
        lines = {}
        with open(path) as listing:
            for line in listing:
                m = re.match(r"\s*([0-9a-f]+):\s+(\S+)\s*(.*)$", line)
                if m:
                    lines[int(m.group(1), 16)] = (m.group(2), m.group(3).split("//")[0].strip())
        return lines

    code = {}
    texts = {}
    order = []
    listing = read_listing(args.disassembly)
    for address, (mnemonic, operands) in listing.items():
        if mnemonic.startswith("<"):
            continue
        code[address] = (mnemonic, split_operands(operands))
        texts[address] = normalise(f"{mnemonic} {operands}")
        order.append(address)
    following = {a: b for a, b in zip(order, order[1:])}

    # The architecture level: what decodes differently for ARMv8.0-A with FP
    # and NEON is an instruction of a later level or extension.
    baseline = read_listing(args.baseline)
    beyond = []
    for address in sorted(set(listing) | set(baseline)):
        full = normalise(" ".join(listing.get(address, ("(none)", ""))))
        base = normalise(" ".join(baseline.get(address, ("(none)", ""))))
        if full != base and not base.startswith("hint "):
            beyond.append(f"{address:#x}: {full}")
    if beyond:
        failures.append(f"{len(beyond)} instructions beyond ARMv8.0-A with FP and NEON, first "
                        + "; ".join(beyond[:5]))

    with open(args.unwind) as unwind_listing:
        records = read_unwind(unwind_listing.read())
    functions = []
    for record in records:
        steps = [s for s in record["prologue"] if s != "nop"]
        chained = any(re.match(r"(mov x29, sp|add x29, sp, #\d+)$", s) for s in steps)
        functions.append((record["start"], record["length"], chained, bool(steps)))
    if not functions:
        failures.append("the image has no unwind data")

    def function_of(address):
        for start, length, _, _ in functions:
            if start <= address < start + length:
                return start
        return None

    # Each function's unwind codes against its code, instruction by
    # instruction: the prologue from the function's start, each epilogue
    # from its offset (a single packed one, or a packed record's mirrored
    # prologue, ends the function) up to the ret or tail branch its end
    # stands for; "nop" stands for an instruction that does not touch the
    # frame. Every ret of a function with a frame ends such an epilogue, and
    # without a frame pointer to recover sp from, the body leaves sp alone.
    def step_matches(step, address):
        if address not in code:
            return False
        mnemonic, operands = code[address]
        if step == "nop":
            return not (moves_sp(mnemonic, operands) or stores_to_stack(mnemonic, operands) or
                        {"x29", "x30"} & written_registers(mnemonic, operands))
        return texts[address] == step

    matched = 0
    for record, (start, length, chained, has_frame) in zip(records, functions):
        if record["fragment"]:
            failures.append(f"the unwind data at {start:#x} is a fragment, which this check does "
                            "not follow")
            continue
        described = set()
        matched += len(record["prologue"]) + sum(len(steps) + 1 for _, steps in record["epilogues"])
        for k, step in enumerate(record["prologue"]):
            at = start + 4 * k
            described.add(at)
            if not step_matches(step, at):
                failures.append(f"{at:#x}: the prologue's unwind code {k} says '{step}', the code "
                                f"'{texts.get(at, 'nothing')}'")
                break
        ends = set()
        for epilogue_start, steps in record["epilogues"]:
            if epilogue_start is None:
                epilogue_start = start + length - 4 * (len(steps) + 1)
            ends.add(epilogue_start + 4 * len(steps))
            for k, step in enumerate(steps + ["end"]):
                at = epilogue_start + 4 * k
                described.add(at)
                if step == "end":
                    if at not in code or code[at][0] not in ("ret", "b", "br"):
                        failures.append(f"{at:#x}: the epilogue from {epilogue_start:#x} ends in "
                                        f"'{texts.get(at, 'nothing')}', not a return")
                elif not step_matches(step, at):
                    failures.append(f"{at:#x}: the epilogue's unwind code {k} says '{step}', the "
                                    f"code '{texts.get(at, 'nothing')}'")
                    break
        for at in range(start, start + length, 4):
            if at not in code:
                continue
            mnemonic, operands = code[at]
            if has_frame and mnemonic == "ret" and at not in ends:
                failures.append(f"{at:#x}: a ret that ends no epilogue of the unwind data")
            if not chained and at not in described and moves_sp(mnemonic, operands):
                failures.append(f"{at:#x}: '{texts[at]}' moves sp outside the prologue and "
                                "epilogues of a function without a frame pointer")

    # The frame chain, in the unwind data and in the code; and code without
    # unwind data (the import thunks, the guard's default routines) is a leaf
    # that neither moves sp nor stores to the stack.
    for start, length, chained, has_frame in functions:
        if has_frame and not chained:
            failures.append(f"the function at {start:#x} sets up a frame outside the frame-pointer "
                            "chain (its unwind data)")
        if start not in code:
            failures.append(f"unwind data names {start:#x}, where no instruction starts")
    for address in order:
        mnemonic, operands = code[address]
        if "x18" in written_registers(mnemonic, operands):
            failures.append(f"{address:#x}: '{texts[address]}' writes x18, the platform register "
                            "(the TEB on Windows)")
        if moves_sp(mnemonic, operands) and any(int(n) % 16 for n in re.findall(
                r"#(-?\d+)", texts[address])):
            failures.append(f"{address:#x}: '{texts[address]}' takes sp off its 16-byte alignment")
        if function_of(address) is None and (moves_sp(mnemonic, operands) or
                                             stores_to_stack(mnemonic, operands)):
            failures.append(f"{address:#x}: '{texts[address]}' sets up a frame in code without "
                            "unwind data")
        saves_frame = mnemonic == "stp" and len(operands) >= 2 and register(operands[0]) == "x29" \
            and register(operands[1]) == "x30"
        if saves_frame:
            linked = False
            at = address
            for _ in range(4):
                at = following.get(at)
                if at is None:
                    break
                m2, o2 = code[at]
                if (m2 == "mov" and o2[:2] == ["x29", "sp"]) or \
                        (m2 == "add" and o2[:2] == ["x29", "sp"]):
                    linked = True
                    break
            if not linked:
                failures.append(f"{address:#x}: saves x29 and x30 but does not link x29 to the frame")

    # Where the dataflow starts: every function the unwind data names, the
    # given entries (exports, guard targets) and every direct call's target.
    entries = {start for start, _, _, _ in functions} | set(args.entry)
    for address in order:
        mnemonic, operands = code[address]
        if mnemonic == "bl":
            entries.add(number(operands[0]))
    states = {}
    work = []
    for entry in sorted(entries):
        if entry in code:
            states[entry] = entry_state(entry)
            work.append(entry)

    unguarded = {}
    below_sp = {}
    default_dispatch = []
    cookie_reads = set()
    thunk_starts = {}
    def fresh(address, reg):
        return Value(("def", address, reg))

    def define(state, reg, value):
        if reg is not None and reg in state.registers:
            state.registers[reg] = value

    def memory_operand(text):
        """(base register or 'sp', offset, writeback: 'pre' or 'post' or None)."""
        m = re.fullmatch(r"\[(\w+)(?:,\s*#?(-?(?:0x)?[0-9a-fA-F]+))?\](!?)", text.strip())
        if not m:
            return None
        base = m.group(1)
        base = "sp" if base == "sp" else register(base)
        offset = number(m.group(2)) if m.group(2) else 0
        return base, offset, "pre" if m.group(3) else None

    def propagate(target, state):
        if target not in code:
            return
        if target in states:
            joined = join(states[target], state, target)
            if joined.key() == states[target].key():
                return
            states[target] = joined
        else:
            states[target] = state
        work.append(target)

    def next_unreached():
        """The first instruction no path reached, other than padding: code
        that only a pointer reaches (the guard's default routines) starts a
        flow of its own."""
        for address in order:
            if address not in states and code[address][0] not in ("udf", "nop"):
                return address
        return None

    while True:
        if not work:
            start = next_unreached()
            if start is None:
                break
            states[start] = entry_state(start)
            work.append(start)
        address = work.pop()
        state = states[address].copy()
        mnemonic, operands = code[address]
        successors = []
        falls_through = True

        # Nothing is read or written below sp: through sp with a negative
        # offset (but as the store that moves sp down), or through a register
        # that holds an address in the frame.
        k = memory_of(operands)
        access = memory_operand(operands[k]) if k is not None else None
        if access and access[0] is not None:
            post_indexed = len(operands) > k + 1
            if access[0] == "sp":
                below = access[1] < 0 and access[2] != "pre" and not post_indexed
            else:
                held = state.registers.get(access[0])
                below = held is not None and held.stack is not None and \
                    state.stack_offset is not None and \
                    held.stack + (0 if post_indexed else access[1]) < state.stack_offset
            if below:
                below_sp[address] = f"{address:#x}: '{texts[address]}' reaches below sp"

        if mnemonic in ("ldr", "ldur", "ldar", "ldp", "ldrsw", "ldrb", "ldrh", "ldapr"):
            memory = None
            post = None
            index = 2 if mnemonic == "ldp" else 1
            if len(operands) > index:
                memory = memory_operand(operands[index])
                if len(operands) > index + 1:
                    post = number(operands[index + 1])
            destinations = [register(o) for o in operands[:index]]
            if memory and memory[0] == "sp" and state.stack_offset is not None:
                offset = state.stack_offset + (memory[1] if post is None else 0)
                if memory[2] == "pre":
                    state.stack_offset += memory[1]
                for k, reg in enumerate(destinations):
                    slot = offset + 8 * k
                    value = state.slots.get(slot) if mnemonic in ("ldr", "ldur", "ldp") and \
                        operands[k].startswith("x") else None
                    define(state, reg, value if value is not None else fresh(address, reg))
                if post is not None:
                    state.stack_offset += post
            elif memory and memory[0] == "sp":
                for reg in destinations:
                    define(state, reg, fresh(address, reg))
            else:
                base = state.registers.get(memory[0]) if memory else None
                loaded = None
                if base is not None and base.constant is not None and post is None:
                    where = base.constant + memory[1]
                    if where == args.cookie:
                        cookie_reads.add(address)
                    if mnemonic == "ldr" and operands[0].startswith("x"):
                        if where == args.check_pointer:
                            loaded = Value(("def", address, destinations[0]), kind="guard")
                        elif iat_start <= where < iat_start + iat_size:
                            loaded = Value(("def", address, destinations[0]), kind="import")
                for k, reg in enumerate(destinations):
                    define(state, reg, loaded if (k == 0 and loaded) else fresh(address, reg))
                if memory and (memory[2] == "pre" or post is not None):
                    define(state, memory[0], fresh(address, memory[0]))
        elif mnemonic in ("str", "stur", "stp", "strb", "strh", "sturb", "sturh") and \
                state.stack_offset is not None and operands:
            index = 2 if mnemonic == "stp" else 1
            memory = memory_operand(operands[index]) if len(operands) > index else None
            post = number(operands[index + 1]) if len(operands) > index + 1 else None
            if memory and memory[0] == "sp":
                if memory[2] == "pre":
                    state.stack_offset += memory[1]
                    offset = state.stack_offset
                else:
                    offset = state.stack_offset + (memory[1] if post is None else 0)
                width = {"x": 8, "w": 4, "q": 16, "d": 8, "s": 4, "h": 2, "b": 1}.get(
                    operands[0][0], 16)
                if mnemonic in ("strb", "sturb"):
                    width = 1
                elif mnemonic in ("strh", "sturh"):
                    width = 2
                for k in range(index):
                    source = register(operands[k])
                    slot = offset + width * k
                    # A store over part of a slot leaves no whole value there.
                    for o in list(state.slots):
                        if o < slot + width and slot < o + 8:
                            del state.slots[o]
                    if source is not None and width == 8:
                        state.slots[slot] = state.registers[source]
                    else:
                        state.slots.pop(slot, None)
                if post is not None:
                    state.stack_offset += post
            else:
                # A store through another register may land in a slot.
                state.slots = {}
                if memory and (memory[2] == "pre" or post is not None):
                    define(state, memory[0], fresh(address, memory[0]))
        elif mnemonic in ("sub", "add") and operands[:2] == ["sp", "sp"] and len(operands) == 3 \
                and operands[2].startswith("#"):
            if state.stack_offset is not None:
                amount = number(operands[2])
                state.stack_offset += -amount if mnemonic == "sub" else amount
        elif mnemonic in ("mov", "add", "sub") and operands and operands[0] == "sp" and \
                len(operands) == (2 if mnemonic == "mov" else 3) and register(operands[1]) and \
                (mnemonic == "mov" or operands[2].startswith("#")):
            # sp from an address in the frame (the epilogue's "mov sp, x29").
            held = state.registers[register(operands[1])]
            amount = 0 if mnemonic == "mov" else number(operands[2])
            if held.stack is not None:
                state.stack_offset = held.stack + (-amount if mnemonic == "sub" else amount)
            else:
                state.stack_offset = None
                state.slots = {}
        elif operands and operands[0] == "sp":
            # Any other change of sp: the slots can no longer be followed.
            state.stack_offset = None
            state.slots = {}
        elif mnemonic == "mov" and len(operands) == 2 and register(operands[0]) and \
                register(operands[1]) and operands[0][0] == "x" and operands[1][0] == "x":
            define(state, register(operands[0]), state.registers[register(operands[1])])
        elif mnemonic in ("mov", "add", "sub") and len(operands) == (2 if mnemonic == "mov" else 3) \
                and operands[1] == "sp" and register(operands[0]) and operands[0][0] == "x" and \
                (mnemonic == "mov" or operands[2].startswith("#")):
            # An address in the frame (the frame pointer, a local's address).
            amount = 0 if mnemonic == "mov" else number(operands[2])
            frame = None if state.stack_offset is None else \
                state.stack_offset + (-amount if mnemonic == "sub" else amount)
            define(state, register(operands[0]), Value(("def", address, "frame"), stack=frame))
        elif mnemonic == "adrp":
            define(state, register(operands[0]),
                   Value(("def", address, "page"), constant=number(operands[1])))
        elif mnemonic in ("add", "sub") and len(operands) == 3 and operands[2].startswith("#") and \
                register(operands[1]) and operands[0][0] == "x":
            base = state.registers[register(operands[1])]
            amount = number(operands[2]) * (-1 if mnemonic == "sub" else 1)
            constant = base.constant + amount if base.constant is not None else None
            frame = base.stack + amount if base.stack is not None else None
            define(state, register(operands[0]),
                   Value(("def", address, mnemonic), constant=constant, stack=frame))
        elif mnemonic in ("blr", "br"):
            target = register(operands[0])
            value = state.registers[target]
            if mnemonic == "blr" and value.kind == "guard":
                passed = state.registers["x15"].identity
                for reg, held in state.registers.items():
                    if held.identity == passed:
                        state.registers[reg] = Value(held.identity, True, held.kind, held.constant)
                for slot, held in state.slots.items():
                    if held.identity == passed:
                        state.slots[slot] = Value(held.identity, True, held.kind, held.constant)
                for reg in CHECK_CLOBBERS + [target]:
                    if reg != "x15":
                        define(state, reg, fresh(address, reg))
            else:
                if not (value.checked or value.kind == "import"):
                    if mnemonic == "br" and target == "x15" and value.identity[0] == "entry" and \
                            value.identity[2] == "x15":
                        default_dispatch.append(address)
                    else:
                        unguarded[address] = f"{address:#x}: {mnemonic} {operands[0]}"
                if mnemonic == "blr":
                    for reg in CALL_CLOBBERS:
                        define(state, reg, fresh(address, reg))
                    state.slots = {}
                else:
                    falls_through = False
                    if value.kind == "import" and target == "x16":
                        thunk_starts.setdefault(address, None)
        elif mnemonic == "bl":
            for reg in CALL_CLOBBERS:
                define(state, reg, fresh(address, reg))
            # The callee may write any slot whose address got out.
            state.slots = {}
        elif mnemonic == "b":
            successors.append(number(operands[0]))
            falls_through = False
        elif mnemonic.startswith("b.") or mnemonic in ("cbz", "cbnz", "tbz", "tbnz"):
            successors.append(number(operands[-1]))
        elif mnemonic in ("ret", "brk", "udf"):
            falls_through = False
        elif mnemonic not in NO_DEFINITION and operands:
            reg = register(operands[0])
            if reg is not None:
                define(state, reg, fresh(address, reg))
            if mnemonic in ("ldxp", "ldaxp", "casp") and len(operands) > 1:
                define(state, register(operands[1]), fresh(address, "pair"))
        if mnemonic in ("stxr", "stlxr") and operands:
            define(state, register(operands[0]), fresh(address, operands[0]))

        if falls_through and address in following:
            successors.append(following[address])
        for successor in successors:
            propagate(successor, state.copy())

    for address in sorted(unguarded):
        failures.append("an indirect branch that bypasses the guard: " + unguarded[address])
    for address in sorted(below_sp):
        failures.append(below_sp[address])
    if len(default_dispatch) > 1:
        failures.append("more than one branch to x15 outside a guarded path: " +
                        ", ".join(f"{a:#x}" for a in default_dispatch))
    if not cookie_reads:
        failures.append(f"no function reads the stack cookie at {args.cookie:#x}")
    # The cookie's failure routine ends the process at once: __fastfail
    # (brk #0xf003) with FAST_FAIL_STACK_COOKIE_CHECK_FAILURE (2) in x0.
    previous = {b: a for a, b in following.items()}
    fast_fails = [a for a in order if code[a] == ("brk", ["#0xf003"]) and
                  previous.get(a) in code and code[previous[a]][0] == "mov" and
                  code[previous[a]][1][:1] in (["w0"], ["x0"]) and
                  number(code[previous[a]][1][1]) == 2]
    if not fast_fails:
        failures.append("no fail-fast for a corrupted stack cookie (mov w0, #2; brk #0xf003)")
    # lld-link's import thunks: adrp x16; ldr x16, [x16, ...]; br x16, each
    # the target of some direct call or branch.
    targets = set()
    for address in order:
        mnemonic, operands = code[address]
        if mnemonic in ("b", "bl") or mnemonic.startswith("b."):
            targets.add(number(operands[-1]))
    for address in order:
        mnemonic, operands = code[address]
        if mnemonic == "adrp" and register(operands[0]) == "x16":
            second = following.get(address)
            third = following.get(second) if second else None
            if third and code[second][0] == "ldr" and code[third] == ("br", ["x16"]):
                if address not in targets:
                    failures.append(f"an unused import thunk at {address:#x}")
    for failure in failures:
        print("FAIL: " + failure)
    checked = sum(1 for a in order if code[a][0] in ("blr", "br"))
    if not failures:
        print(f"arm64 code ok: {len(order)} instructions of ARMv8.0-A with FP and NEON, "
              f"{checked} indirect branches, {len(cookie_reads)} cookie reads, "
              f"{len(functions)} functions whose {matched} unwind steps match their code")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
