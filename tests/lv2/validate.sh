#!/usr/bin/env bash
# Every bundle passes lv2_validate (its Turtle against the LV2 schemas, with
# no error or warning) and loads in lv2info with the ports its machine has.
#   validate.sh LV2_DIR
set -euo pipefail
export LV2_PATH="$1"
failures=0
fail() { echo "$*" >&2; failures=$((failures + 1)); }

for bundle in "$1"/zandrik-*.lv2; do
  report=$(lv2_validate "$bundle"/*.ttl 2>&1 | grep -v '^Skipping file') || true
  if grep -Eq '^(error|warning)' <<<"$report" || ! grep -q '^Found 0 errors' <<<"$report"; then
    fail "$(basename "$bundle"): lv2_validate: $report"
  fi
done
count=$(ls -d "$1"/zandrik-*.lv2 | wc -l)
[ "$count" -eq 7 ] || fail "$count bundles, not 7"

# lv2info's block for the port with symbol $2 of plug-in $1.
port() {
  awk -v symbol="$2" '
    /^\tPort [0-9]+:/ { if (found) exit; block = "" }
    { block = block $0 "\n" }
    $1 == "Symbol:" && $2 == symbol { found = 1 }
    END { if (found) printf "%s", block }' <<<"${info[$1]}"
}
# expect PLUGIN SYMBOL TEXT...: the port exists and its block holds every TEXT.
expect() {
  local plugin="$1" symbol="$2"; shift 2
  local block; block=$(port "$plugin" "$symbol")
  [ -n "$block" ] || { fail "$plugin: no port $symbol"; return; }
  for text in "$@"; do
    grep -qF -- "$text" <<<"$block" || fail "$plugin $symbol: no \"$text\" in:"$'\n'"$block"
  done
}

declare -A info
for plugin in softclip compressor expander filter parameq parameqlin freezer; do
  info[$plugin]=$(lv2info "urn:zandrik:lv2:$plugin") || fail "$plugin: lv2info cannot load it"
  expect "$plugin" in_l AudioPort InputPort
  expect "$plugin" out_r AudioPort OutputPort
  expect "$plugin" time AtomPort connectionOptional
done
grep -q 'Name: *Zandrik SoftClip' <<<"${info[softclip]}" || fail "softclip: not named Zandrik SoftClip"
expect softclip drive 'Maximum:     60.000000' 'Default:     0.000000'
for plugin in compressor expander; do
  expect "$plugin" level_l isSideChain InputPort
  expect "$plugin" level_r isSideChain
  expect "$plugin" knee enumeration '"Hard"' '"Soft"'
  expect "$plugin" use_level toggled
  expect "$plugin" threshold 'Minimum:     -64.000000' 'Maximum:     16.000000'
done
# Ranges and defaults at the numbers the texts show; the compressor's ratio
# travels to 1:98.00 and its "1:inf" point one step of the scale beyond.
expect compressor ratio '"1:inf"' logarithmic 'Minimum:     1.000000' 'Maximum:     112.459' 'Default:     3.370000'
expect expander ratio logarithmic 'Minimum:     1.000000' 'Maximum:     30.000000'
expect freezer framelen 'Minimum:     5.000000' 'Default:     36.000000'
expect filter freq logarithmic 'Minimum:     20.000000'
expect filter filter_type enumeration '"LowPass"' '"AllPass"'
expect filter resolution notAutomatic integer 'Minimum:     1.000000' 'Maximum:     256.000000'
for plugin in parameq parameqlin; do
  expect "$plugin" bands integer 'Minimum:     4.000000' 'Maximum:     16.000000' 'Default:     4.000000'
  expect "$plugin" b0_freq logarithmic 'Minimum:     20.000000' 'Maximum:     22000.000000' 'Name:        Band 0 Freq' "Group:       urn:zandrik:lv2:$plugin#group-01-band0"
  expect "$plugin" b15_q 'Name:        Band 15 Q' "Group:       urn:zandrik:lv2:$plugin#group-16-band15"
  expect "$plugin" inertia "Group:       urn:zandrik:lv2:$plugin#group-00-global"
  ! grep -q 'Symbol: *b16_' <<<"${info[$plugin]}" || fail "$plugin: a band 16, beyond bands 0 to 15"
  for preset in "Low cut at 80 Hz" "Vocal presence" "Loudness smile" "Telephone"; do
    grep -qx $'\t         '"$preset" <<<"${info[$plugin]}" || fail "$plugin: no preset \"$preset\" in lv2info"
  done
  expect "$plugin" b15_gain 'Default:     0.000000'
  expect "$plugin" b15_filter_type enumeration '"PeakEQ"' '"LowShelf"' '"HighShelf"' '"LowPass"' '"HighPass"'
done
expect parameqlin filter_length notAutomatic 'Minimum:     5.000000' 'Maximum:     200.000000' 'Default:     50.000000'
expect freezer freeze toggled "Group:       urn:zandrik:lv2:freezer#group-00-global"
grep -qx $'\t         Long freeze' <<<"${info[freezer]}" || fail "freezer: no preset \"Long freeze\" in lv2info"
expect freezer dry '"-Inf. dB"'
# The equalisers' Graph command window is their user interface, as an
# embeddable X11 UI, as a UI with the show and idle interfaces and as an
# external UI widget; no other machine
# has one. uiClass PLUGIN UI: the class lv2info gives that UI of the plug-in.
uiClass() { awk -v uri="$2" '$1 == uri { getline; if ($1 == "Class:") print $2; exit }' <<<"${info[$1]}"; }
for plugin in parameq parameqlin; do
  [ "$(uiClass $plugin "urn:zandrik:lv2:$plugin:graph-x11")" = http://lv2plug.in/ns/extensions/ui#X11UI ] ||
    fail "$plugin: no embeddable graph UI"
  [ "$(uiClass $plugin "urn:zandrik:lv2:$plugin:graph")" = http://lv2plug.in/ns/extensions/ui#UI ] ||
    fail "$plugin: no graph UI"
  [ "$(uiClass $plugin "urn:zandrik:lv2:$plugin:graph-external")" = \
    http://kxstudio.sf.net/ns/lv2ext/external-ui#Widget ] || fail "$plugin: no external graph UI"
done
for plugin in softclip compressor expander filter freezer; do
  ! grep -q $'^\tUIs:' <<<"${info[$plugin]}" || fail "$plugin: a UI, with no graph window"
done
for plugin in parameqlin freezer; do
  expect "$plugin" latency OutputPort reportsLatency
  grep -q 'Has latency: *yes' <<<"${info[$plugin]}" || fail "$plugin: reports no latency"
done
exit $((failures > 0))
