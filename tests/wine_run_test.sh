#!/usr/bin/env bash
# tools/wine-run against stand-in Wine loaders: a start that Wine's own set-up
# failed (its message, exit status 1) is retried once and said aloud; a
# program that ran and failed, a crash at load among them, is never retried.
#   wine_run_test.sh SOURCE_DIR SCRATCH_DIR
set -uo pipefail
source_dir=$1 work=$2
rm -rf "$work"
mkdir -p "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The stand-in counts its starts and behaves as START_N says for the Nth:
# "setup" fails as Wine's set-up does, "crash" ends as a crash at load does
# (nothing printed, the exception code's low byte), "fail" is a program that
# ran and failed, "ok" runs: it echoes its arguments and its standard input;
# "late-message" prints Wine's set-up message and then crashes as a program
# that ran would (the message alone, without status 1, is no failed start).
cat >"$work/loader" <<'LOADER'
#!/usr/bin/env bash
count=$(($(cat "$STANDIN_COUNT" 2>/dev/null || echo 0) + 1))
echo $count >"$STANDIN_COUNT"
behaviour_name=START_$count
case ${!behaviour_name:-ok} in
  setup) echo "err:virtual:virtual_init wine: failed to map the shared user data: c0000018" >&2; exit 1 ;;
  crash) exit 5 ;;
  fail) echo "a test failed" >&2; exit 1 ;;
  late-message) echo "err:virtual:virtual_init wine: failed to map the shared user data: c0000018" >&2; exit 5 ;;
  ok) echo "ran $*: $(cat)"; echo "its own error output" >&2; exit 0 ;;
esac
LOADER
chmod +x "$work/loader"

# name | starts' behaviours | exit status | starts | retry said
cases=(
  "one failed set-up|START_1=setup|0|2|yes"
  "two failed set-ups|START_1=setup START_2=setup|1|2|yes"
  "a crash at load|START_1=crash|5|1|no"
  "a program that failed|START_1=fail|1|1|no"
  "the set-up message with a crash's status|START_1=late-message|5|1|no"
  "a program that ran|START_1=ok|0|1|no"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name behaviours expected_status expected_starts retried <<<"$entry"
  rm -f "$work/count"
  status=0
  # shellcheck disable=SC2086
  env $behaviours STANDIN_COUNT="$work/count" UWPINFO_WINE_LOADER="$work/loader" \
    "$source_dir/tools/wine-run" prog.exe --flag <<<"input" >"$work/out" 2>"$work/err" || status=$?
  starts=$(cat "$work/count")
  said=no
  grep -q "wine-run: Wine could not start prog.exe (exit status 1: .*failed to map the shared user data: c0000018); none of it ran, starting it once more" \
    "$work/err" && said=yes
  [ "$status" = "$expected_status" ] || fail "$name: exit status $status, expected $expected_status"
  [ "$starts" = "$expected_starts" ] || fail "$name: started $starts times, expected $expected_starts"
  [ "$said" = "$retried" ] || fail "$name: a retry said: $said, expected $retried"$'\n'"$(cat "$work/err")"
  if [ "$expected_status" = 0 ]; then
    [ "$(cat "$work/out")" = "ran prog.exe --flag: input" ] || fail "$name: the program's output: $(cat "$work/out")"
    grep -qx "its own error output" "$work/err" || fail "$name: the program's error output was not passed on"
  fi
done
[ $failures -eq 0 ] || exit 1
rm -rf "$work"
echo "wine-run: ${#cases[@]} kinds of start, each retried or passed on as it should be"
