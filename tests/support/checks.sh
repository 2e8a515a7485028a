# Shell helpers the test scripts source.

# A tool's whole output; a tool that fails or prints nothing ends the
# script, so that no check can pass on a pipeline's status (with pipefail,
# grep -q ending a pipe early fails the tool with SIGPIPE) nor on an empty
# text, where "nothing forbidden found" holds trivially. Use as
# `text=$(read_tool TOOL ARGUMENT...) || exit 1`.
read_tool() {
  local output
  output=$("$@") && [ -n "$output" ] || { echo "FAIL: cannot read: $*" >&2; exit 1; }
  printf '%s\n' "$output"
}

# The time `make dist` dates its archives at: the commit's, or the zip
# format's first day outside a git checkout.
commit_time() {
  git -C "$1" log -1 --format=%ct 2>/dev/null || echo 315532800
}

# Prints why not, and fails, unless every entry of the zip ZIP is dated at
# TIME (seconds since 1970) in UTC, to the zip format's two seconds (an odd
# second is rounded down by some writers, up by others).
entries_dated_at() {
  local zip=$1 time=$2 dates down up
  dates=$(TZ=UTC zipinfo -T "$zip" | awk '$1 ~ /^-/ {print $7}' | LC_ALL=C sort -u)
  down=$(date -u -d "@$((time / 2 * 2))" +%Y%m%d.%H%M%S)
  up=$(date -u -d "@$(((time + 1) / 2 * 2))" +%Y%m%d.%H%M%S)
  [ "$dates" = "$down" ] || [ "$dates" = "$up" ] ||
    { echo "$(basename "$zip")'s entries are dated"$'\n'"${dates:-(none read)}"$'\n'"not $down, the commit's time"; return 1; }
}

# The fenced code block that follows the line `<!-- quick start: NAME -->` in
# the Markdown file FILE, as the reader sees it; fails where there is none.
quick_start() {
  local file=$1 name=$2 block
  block=$(awk -v marker="<!-- quick start: $name -->" '
    $0 == marker {found = 1; next}
    found == 1 && /^```/ {found = 2; next}
    found == 1 {exit}
    found == 2 && /^```$/ {exit}
    found == 2 {print}' "$file")
  [ -n "$block" ] || { echo "FAIL: $file has no quick start '$name'" >&2; return 1; }
  printf '%s\n' "$block"
}

# Replaces every PLACEHOLDER in FILE by TEXT, taken as it is.
fill_in() {
  local file=$1 placeholder=$2 text=$3 content
  content=$(cat "$file") || return 1
  printf '%s\n' "${content//"$placeholder"/$text}" >"$file"
}

# The library's portable sources, one a line: all of src/ but the image's
# frame (entry point, load configuration, cookie routine, _fltused).
portable_sources() {
  local file
  for file in "$1"/src/*/*.cpp; do
    case $(basename "$file") in
      dll_main.cpp | stack_protector.cpp | floating_point_marker.cpp) ;;
      *) echo "$file" ;;
    esac
  done
}
