#!/usr/bin/env bash
# The machine guide's tables say what the machines report, and the check that
# keeps them so fails on a page that says otherwise.
#   check-guide.sh MACHINE-HOST GUIDE GUIDE-SCRIPT
set -uo pipefail
export MACHINE_HOST="$1"
guide="$2"
script="$3"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

bash "$script" --check "$guide" || fail "$guide differs from the machines"

# Each case: what is changed on the page (a sed expression), then after the last
# "|" what is wrong with the page then.
cases=(
  's/| 0.0 dB (#0) | gain before/| 3.0 dB (#0) | gain before/|a default text (Drive)'
  's/| 1.00 ticks (#16) |/| 1.00 ticks (#15) |/|a default raw value (the filter'\''s Inertia)'
  's/| -64.0 dB to 16.0 dB (#0 to #160) | 0.0 dB (#128) | level (dB of full scale) above/| -64.0 dB to 18.0 dB (#0 to #160) | 0.0 dB (#128) | level (dB of full scale) above/|a range (Threshold)'
  's/^| Melt |/| Smear |/|a parameter name (Melt)'
  '/^| Hardness |/d|a parameter left out (Hardness)'
  's/^| Filter Length (ms) | 5 to 200 | 50 |/| Filter Length (ms) | 5 to 200 | 40 |/|an attribute default'
  '/^| Freezed |/a\| Thaw | 0 to 1 (#0 to #1) | 0 (#0) | x | y ||a parameter the machine lacks'
)
for entry in "${cases[@]}"; do
  edit="${entry%|*}"
  what="${entry##*|}"
  sed "$edit" "$guide" >"$work/guide.md"
  cmp -s "$guide" "$work/guide.md" && { fail "the case '$what' changes nothing on the page"; continue; }
  bash "$script" --check "$work/guide.md" 2>"$work/err" && fail "the check passes a page with $what"
  grep -q '^[-+]|' "$work/err" || fail "the check names no row for $what"
done

# The generator writes the cells back and keeps the hand-written ones.
sed -e 's/^| Drive | [^|]* | [^|]* |/| Drive | ? | ? |/' -e '/^| Q | 0.06 /d' "$guide" >"$work/guide.md"
bash "$script" --write "$work/guide.md" || fail "--write fails"
diff <(grep -v '^| Q | 0.06 ' "$guide") <(grep -v '^| Q | 0.06 ' "$work/guide.md") >&2 ||
  fail "--write does not restore the page"
grep -qx '| Q | 0.06 to 15.32 (#0 to #254) | 1.00 (#128) | | |' "$work/guide.md" ||
  fail "--write does not add ParamEQ's missing Q row"
exit $((failures > 0))
