#!/usr/bin/env bash
# Keeps the parameter tables of the machine guide true to the machines.
#   machine-guide.sh --write GUIDE   rewrites each table's name, range and default
#   machine-guide.sh --check GUIDE   fails, showing the differences, where they are not
#                                    what the machines report
# Each "## Zandrik ..." section names a machine as machine-host takes it; its first
# table has one row per parameter, in the machine's order, then one per attribute.
# The first three cells come from `machine-host info` and `describe` (the texts, raw
# values as #N); the cells after them are written by hand and kept as they are.
# MACHINE_HOST names the program (default: build/native/bin/machine-host).
set -euo pipefail
mode="${1:-}"
guide="${2:-}"
if [[ "$mode" != --write && "$mode" != --check ]] || [ ! -f "$guide" ]; then
  echo "usage: machine-guide.sh --write|--check GUIDE" >&2
  exit 2
fi
host="${MACHINE_HOST:-$(dirname "$0")/../build/native/bin/machine-host}"

trim() { sed -e 's/^ *//' -e 's/ *$//' <<<"$1"; }

# rows MACHINE: "| name | range | default |" for each parameter, then each attribute.
rows() {
  local info line name summary re
  info=$("$host" info "$1" -q) || return 1
  re='^(.*) \[(#-?[0-9]+)\] to (.*) \[(#-?[0-9]+)\], default (.*) \[(#-?[0-9]+)\]$'
  while IFS= read -r line; do
    if [[ "$line" =~ ^\ +[0-9]+\ (global|track)\ [a-z]+\ \"([^\"]*)\" ]]; then
      name="${BASH_REMATCH[2]}"
      summary=$("$host" describe "$1" "$name" | head -n 1)
      summary="${summary#"$name: "}"
      [[ "$summary" =~ $re ]] || { echo "machine-guide.sh: cannot read '$summary'" >&2; return 1; }
      printf '| %s | %s to %s (%s to %s) | %s (%s) |\n' "$name" "$(trim "${BASH_REMATCH[1]}")" \
        "$(trim "${BASH_REMATCH[3]}")" "${BASH_REMATCH[2]}" "${BASH_REMATCH[4]}" \
        "$(trim "${BASH_REMATCH[5]}")" "${BASH_REMATCH[6]}"
    elif [[ "$line" =~ ^attribute\ \"([^\"]*)\"\ (-?[0-9]+)\.\.(-?[0-9]+),\ default\ (-?[0-9]+)$ ]]; then
      printf '| %s | %s to %s | %s |\n' "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" "${BASH_REMATCH[3]}" \
        "${BASH_REMATCH[4]}"
    fi
  done <<<"$info"
}

# The guide with every table's first three cells as the machines give them, the
# rows in the machine's order. Hand-written cells stay with their parameter's
# name; a row the machine lacks is dropped, and one the page lacks is added empty.
rewrite() {
  local line machine="" table=0 out row name generated=()
  local -A hand=()
  flush() {
    for row in "${generated[@]}"; do
      name=$(cut -d'|' -f2 <<<"$row")
      echo "$row${hand[$name]:- | |}"
    done
  }
  while IFS= read -r line || [ -n "$line" ]; do
    if [[ "$line" =~ ^##\ (Zandrik\ .*)$ ]]; then
      [ "$table" -eq 1 ] && flush
      machine="${BASH_REMATCH[1]}" table=0 hand=()
      out=$(rows "$machine") || return 1
      mapfile -t generated <<<"$out"
    elif [ -n "$machine" ] && [[ "$line" == '|'* ]] && [ "$table" -lt 2 ]; then
      if [ "$table" -eq 0 ]; then # the header
        table=1
      elif ! [[ "$line" =~ ^\|(\ *-+\ *\|)+$ ]]; then
        hand[$(cut -d'|' -f2 <<<"$line")]=$(cut -d'|' -f5- <<<"$line")
        continue
      fi
    elif [ "$table" -eq 1 ]; then
      flush
      table=2
    fi
    printf '%s\n' "$line"
  done <"$guide"
  [ "$table" -eq 1 ] && flush
  return 0
}

new=$(mktemp)
trap 'rm -f "$new"' EXIT
rewrite >"$new"
if [ "$mode" = --write ]; then
  cat "$new" >"$guide"
elif ! diff -u --label "$guide" --label "as the machines report" "$guide" "$new" >&2; then
  echo "machine-guide.sh: $guide differs from the machines (run it with --write)" >&2
  exit 1
fi
