#!/usr/bin/env bash
# The library's portable sources (as tests/portable_test.sh takes them) and
# the stand-in platform, built for x86-64 Linux with clang's sanitizers and
# run; any report fails the entry.
#   sanitized_test.sh MODE SOURCE_DIR SCRATCH_DIR [SECONDS]
# MODE:
#   address  the case table under AddressSanitizer and UndefinedBehaviorSanitizer
#   memory   the case table under MemorySanitizer
#   threads  the race driver's scenarios under ThreadSanitizer, each in
#            processes of its own; then, uninstrumented, the same scenarios
#            and the single-stepped reader of the screen-size cache
#   fuzz     the fuzz target (AddressSanitizer and UndefinedBehaviorSanitizer):
#            the kept corpus replayed, then a fixed number of runs from a
#            fixed seed; with SECONDS, that long from the corpus instead
#            (`make fuzz`), keeping what it finds in the scratch folder
#   aarch64  the case table and the race driver built for AArch64 Linux under
#            UndefinedBehaviorSanitizer, run under qemu-aarch64 (the only
#            sanitizer whose runtime runs there: ASan, MSan and TSan need
#            shadow mappings that qemu-user 7.2 cannot give)
#   coverage the table, the race driver and the corpus with clang's source
#            coverage: line and branch coverage of src/, and what stays
#            uncovered (`make coverage`)
set -uo pipefail
mode=$1 source_dir=$(realpath "$2") scratch=$(realpath -m "$3") seconds=${4:-}
# What `make fuzz` found before stays.
mkdir -p "$scratch"
find "$scratch" -mindepth 1 -maxdepth 1 ! -name corpus -exec rm -rf {} +
[ -n "$seconds" ] || rm -rf "$scratch/corpus"
portable=$source_dir/tests/portable
source "$source_dir/tests/support/checks.sh"
mapfile -t sources < <(portable_sources "$source_dir")
flags=(-std=c++20 -O2 -g -fshort-wchar -fno-exceptions -fno-rtti -Wall -Wextra -Werror -D__cdecl=
  -DUWPINFO_BUILD -I"$portable/platform" -I"$portable" -I"$source_dir/src" -I"$source_dir/include")
address=(-fsanitize=address,undefined -fno-sanitize-recover=all)
# libstdc++ is not instrumented: the stand-in and the table keep to code
# that is compiled here (plain tables, C++20's implicitly instantiated
# strings).
memory=(-fsanitize=memory -fsanitize-memory-track-origins -D_GLIBCXX_ASSERTIONS)
threads=(-fsanitize=thread)
coverage=(-fprofile-instr-generate -fcoverage-mapping)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export MSAN_OPTIONS=halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:exitcode=66

# build NAME DRIVER SANITIZER_FLAGS...: every object in parallel, then the link.
build() {
  local name=$1 driver=$2 objects=() pids=()
  shift 2
  for file in "${sources[@]}" "$portable/platform.cpp" "$driver"; do
    local object="$scratch/$name-$(basename "$file").o" extra=()
    # The table's own conversions must happen where it makes them.
    [[ $file == */portable_test.cpp ]] && extra=(-ffp-model=strict)
    clang++-19 "${flags[@]}" "$@" "${extra[@]}" -c "$file" -o "$object" &
    pids+=($!)
    objects+=("$object")
  done
  for pid in "${pids[@]}"; do wait "$pid" || { echo "FAIL: the $name build"; exit 1; }; done
  clang++-19 -fuse-ld=lld "$@" "${objects[@]}" -o "$scratch/$name" -lpthread ||
    { echo "FAIL: the $name link"; exit 1; }
}

scenarios=(first-calls non-agile latecomer failing-first no-package8 readers-and-fillers paths)

case $mode in
  address | memory)
    if [ "$mode" = address ]; then build table "$portable/portable_test.cpp" "${address[@]}"
    else build table "$portable/portable_test.cpp" "${memory[@]}"; fi
    "$scratch/table" >"$scratch/table.txt" 2>"$scratch/table.err" ||
      { echo "FAIL: the case table under the $mode sanitizer:"; head -60 "$scratch/table.err"; exit 1; }
    echo "case table under the $mode sanitizer: $(tail -1 "$scratch/table.err"), no report"
    ;;
  aarch64)
    target=(--target=aarch64-linux-gnu -static -fsanitize=undefined -fno-sanitize-recover=all)
    build table "$portable/portable_test.cpp" "${target[@]}"
    build races "$portable/race_driver.cpp" "${target[@]}"
    qemu-aarch64 "$scratch/table" >"$scratch/table.txt" 2>"$scratch/table.err" ||
      { echo "FAIL: the case table on AArch64 under UBSan:"; head -60 "$scratch/table.err"; exit 1; }
    for scenario in "${scenarios[@]}"; do
      qemu-aarch64 "$scratch/races" "$scenario" >"$scratch/$scenario.log" 2>&1 ||
        { echo "FAIL: $scenario on AArch64 under UBSan:"; head -40 "$scratch/$scenario.log"; exit 1; }
    done
    echo "AArch64 (qemu-aarch64) under UBSan: the case table ($(tail -1 "$scratch/table.err")) and" \
      "${#scenarios[@]} race scenarios, no report and no wrong answer"
    ;;
  threads)
    build races-tsan "$portable/race_driver.cpp" "${threads[@]}"
    build races "$portable/race_driver.cpp"
    runs=0
    for run in $(seq 10); do
      for scenario in "${scenarios[@]}"; do
        log=$scratch/$scenario.$run.log
        "$scratch/races-tsan" "$scenario" >"$log" 2>&1 ||
          { echo "FAIL: $scenario (run $run) under ThreadSanitizer:"; head -60 "$log"; exit 1; }
        runs=$((runs + 1))
      done
    done
    for scenario in "${scenarios[@]}" single-step; do
      "$scratch/races" "$scenario" >"$scratch/$scenario.log" 2>&1 ||
        { echo "FAIL: $scenario uninstrumented:"; head -40 "$scratch/$scenario.log"; exit 1; }
    done
    echo "races: ${#scenarios[@]} scenarios, $runs runs under ThreadSanitizer, no report and no" \
      "wrong answer; uninstrumented, the same and $(cat "$scratch/single-step.log")"
    ;;
  fuzz)
    build fuzz "$portable/fuzz_target.cpp" -fsanitize=fuzzer "${address[@]}"
    mkdir -p "$scratch/corpus"
    cd "$scratch" || exit 1
    if [ -n "$seconds" ]; then
      "$scratch/fuzz" -max_total_time="$seconds" -timeout=10 "$scratch/corpus" \
        "$portable/fuzz_corpus" || exit 1
      echo "fuzz: $seconds s, no finding; new inputs kept in $scratch/corpus"
      exit 0
    fi
    # In one order: what the library keeps (its factories, its cached size)
    # carries from one input to the next.
    "$scratch/fuzz" -runs=0 -shuffle=0 -seed=1 "$portable/fuzz_corpus" >"$scratch/replay.log" 2>&1 ||
      { echo "FAIL: the kept corpus:"; grep -v '^#\|^INFO' "$scratch/replay.log" | head -60; exit 1; }
    "$scratch/fuzz" -seed=1 -runs=100000 -timeout=10 "$scratch/corpus" "$portable/fuzz_corpus" \
      >"$scratch/runs.log" 2>&1 ||
      { echo "FAIL: the fuzz runs:"; grep -v '^#\|^INFO' "$scratch/runs.log" | head -60; exit 1; }
    echo "fuzz: $(ls "$portable/fuzz_corpus" | wc -l) kept inputs and 100000 runs from seed 1, no finding"
    ;;
  coverage)
    build table "$portable/portable_test.cpp" "${coverage[@]}"
    build races "$portable/race_driver.cpp" "${coverage[@]}"
    build fuzz "$portable/fuzz_target.cpp" -fsanitize=fuzzer "${coverage[@]}"
    cd "$scratch" || exit 1
    LLVM_PROFILE_FILE=$scratch/table.profraw ./table >/dev/null 2>&1 || { echo "FAIL: the table"; exit 1; }
    for scenario in "${scenarios[@]}" single-step; do
      LLVM_PROFILE_FILE=$scratch/races-$scenario.profraw ./races "$scenario" >/dev/null 2>&1 ||
        { echo "FAIL: $scenario"; exit 1; }
    done
    LLVM_PROFILE_FILE=$scratch/fuzz.profraw ./fuzz -runs=0 -shuffle=0 -seed=1 "$portable/fuzz_corpus" >/dev/null 2>&1 ||
      { echo "FAIL: the corpus"; exit 1; }
    llvm-profdata-19 merge -o all.profdata ./*.profraw
    llvm-profdata-19 merge -o table.profdata table.profraw
    # All of src/, headers included, by folder.
    strip() { awk -v source="$source_dir/src/" '{ sub(source, "") } 1'; }
    objects=(./table -object ./races -object ./fuzz)
    echo "== the case table alone (lines and branches of src/)"
    llvm-cov-19 report ./table -instr-profile=table.profdata "$source_dir/src" | tail -1
    echo "== the table, the race driver and the corpus"
    llvm-cov-19 report "${objects[@]}" -instr-profile=all.profdata "$source_dir/src" | strip
    echo "== what stays uncovered, and why"
    llvm-cov-19 show "${objects[@]}" -instr-profile=all.profdata -format=text \
      "$source_dir/src" | strip >show.txt
    # Runs of uncovered lines, each with the reason kept for it in
    # tests/portable/uncovered.txt (file, a text of one of its lines, why).
    awk -F'|' -v reasons="$portable/uncovered.txt" '
      BEGIN { while ((getline entry < reasons) > 0) if (entry !~ /^#/ && entry != "") {
                split(entry, part, "\t"); n++; rfile[n] = part[1]; rtext[n] = part[2]; rwhy[n] = part[3] } }
      function flush() {
        if (first == "") return
        why = "(no reason kept: a gap to close)"
        for (i = 1; i <= n; i++) if (rfile[i] == file && index(text, rtext[i]) > 0) why = rwhy[i]
        printf "%s:%s-%s\n    %s\n", file, first, last, why
        first = ""; text = ""
      }
      /^[^ |].*:$/ { flush(); file = substr($0, 1, length($0) - 1); next }
      NF >= 3 && $1 ~ /^ *[0-9]+$/ {
        count = $2; gsub(/ /, "", count)
        if (count == "0") { line = $1 + 0; if (first == "") first = line; last = line; text = text $3 "\n" }
        else if (count != "") flush()
      }
      END { flush() }' show.txt
    ;;
  *)
    echo "sanitized_test.sh: no mode $mode" >&2
    exit 2
    ;;
esac
