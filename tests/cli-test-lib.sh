# Shared by the tool's end-to-end checks that work on signals ffmpeg makes:
# sourced with the tool's path as $1, it leaves the script in a scratch
# folder that goes when it ends, with these helpers.
set -euo pipefail
tool="$(realpath "$1")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

# ffmpeg, quiet unless something goes wrong, overwriting.
ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }

# Whether two numbers lie within a distance of each other.
near() { awk -v a="$1" -v b="$2" -v d="$3" 'BEGIN { exit !((a - b) <= d && (b - a) <= d) }'; }
