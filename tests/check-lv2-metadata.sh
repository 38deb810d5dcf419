#!/usr/bin/env bash
# Checks the LV2 bundle's metadata with lilv and sord: the plug-in is listed
# under its URI with our name and parameter ports, and lv2_validate finds
# nothing beyond a known list of findings in the metadata that JUCE 7.0.5's
# LV2 wrapper itself writes (not ours to change without patching JUCE).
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

# Each finding becomes one line: the message, then the predicate and object.
# lv2_validate exits non-zero on any finding; the comparison below decides.
report="$(lv2_validate "$bundle"/*.ttl 2>&1 || true)"
findings="$(echo "$report" | awk '
    /^error:/ { if (msg != "") print msg "|" p "|" o; msg = $0; n = 0; p = ""; o = ""; next }
    msg != "" && NF > 0 { n++; if (n == 2) p = $1; if (n == 3) o = $1 }
    END { if (msg != "") print msg "|" p "|" o }' | sed -e "s#$uri#URI#g" -e 's#|b[0-9]*$#|#' | sort)"

known="$(cat <<'KNOWN' | sort
error: Subject not in domain <http://usefulinc.com/ns/doap#Project>|http://usefulinc.com/ns/doap#maintainer|
error: Subject not in domain <http://usefulinc.com/ns/doap#Project>|http://usefulinc.com/ns/doap#release|
error: Object not in range <http://lv2plug.in/ns/lv2core#ExtensionData>|http://lv2plug.in/ns/lv2core#extensionData|http://lv2plug.in/ns/extensions/ui#noUserResize
error: Object not in range <http://lv2plug.in/ns/lv2core#Feature>|http://lv2plug.in/ns/lv2core#optionalFeature|http://lv2plug.in/ns/ext/options#interface
error: Use of undefined property|URI:Program|0
error: Property <URI:Program> has no label|URI:Program|0
KNOWN
)"

unexpected="$(comm -23 <(echo "$findings" | sed '/^$/d') <(echo "$known"))"
if [ -n "$unexpected" ]; then
    echo "lv2_validate found:"
    echo "$unexpected"
    echo "$report" | tail -40
    exit 1
fi
echo "lv2_validate: nothing beyond the wrapper's known findings"
