#!/usr/bin/env bash
# Checks the LV2 bundle's metadata with lilv and sord: the plug-in is listed
# under its URI with our name and parameters, reads as the equaliser it is,
# and lv2_validate (sord_validate with the LV2 schemas) finds nothing.
set -euo pipefail
bundle="$(cd "$1" && pwd)"
uri="$2"

export LV2_PATH="$(dirname "$bundle"):/usr/lib/x86_64-linux-gnu/lv2:/usr/lib/lv2"

info="$(lv2info "$uri")"
grep -q "Name:.*Orvane Vantorel Tilt" <<<"$info"
grep -q "Bundle:.*$(basename "$bundle")" <<<"$info"

# The wrapper publishes parameters as lv2:Parameter properties, not control ports.
triples="$(sordi "$bundle/dsp.ttl" 2>/dev/null)"
for entry in "amount|Tilt Amount" "center|Center Frequency" "algo|Algorithm"; do
    id="${entry%%|*}"; label="${entry#*|}"
    grep -q "^<$uri:$id> <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <http://lv2plug.in/ns/lv2core#Parameter>" <<<"$triples" \
        && grep -q "^<$uri:$id> <http://www.w3.org/2000/01/rdf-schema#label> \"$label\"" <<<"$triples" \
        || { echo "parameter $id ($label) missing"; exit 1; }
done
echo "lv2info lists $uri; parameters amount, center and algo are declared"

# What the build mends in the wrapper's Turtle (cmake/Lv2Metadata.cmake).
has() {
    grep -qF -- "$1" <<<"$triples" || { echo "dsp.ttl lacks: $1"; exit 1; }
}
lv2="http://lv2plug.in/ns/lv2core#"
has "<$uri> <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <${lv2}EQPlugin>"
has "<$uri> <http://usefulinc.com/ns/doap#license> <https://"
has "<http://xmlns.com/foaf/0.1/mbox> <mailto:"
# 2.3.1 is written as minor 406, micro 2: both even, a release's.
version_part() { grep -o "<$uri> <${lv2}$1> \"[0-9]*\"" <<<"$triples" | grep -o '"[0-9]*"' | tr -d '"'; }
minor="$(version_part minorVersion)"; micro="$(version_part microVersion)"
(( minor % 2 == 0 && minor >= 200 )) || { echo "lv2:minorVersion $minor is not a release's"; exit 1; }
[[ -n "$micro" ]] && (( micro % 2 == 0 )) || { echo "lv2:microVersion '$micro' is not a release's"; exit 1; }
if grep -E "<${lv2}(default|minimum|maximum)> \"-?[0-9]+\"\^\^<http://www.w3.org/2001/XMLSchema#integer>" <<<"$triples"; then
    echo "parameter bounds written as integers"; exit 1
fi
[[ "$(lv2info "$uri")" != *"file://"*"@"* ]] || { echo "an e-mail address reads as a file"; exit 1; }
echo "dsp.ttl: an EQ plug-in with a licence, a mailto: address, release version $minor.$micro and decimal bounds"

# lv2_validate exits non-zero on any finding, and must find none.
if ! report="$(lv2_validate "$bundle"/*.ttl 2>&1)" || grep -q "^error\|^warning" <<<"$report"; then
    echo "lv2_validate found:"
    echo "$report" | tail -40
    exit 1
fi
echo "lv2_validate: no findings"
