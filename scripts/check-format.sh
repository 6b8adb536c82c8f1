#!/usr/bin/env bash
# Checks that every C and C++ source of the project is laid out as clang-format-14 lays it
# with the root .clang-format. `scripts/check-format.sh --fix` rewrites the files instead.
set -euo pipefail
cd "$(dirname "$0")/.."

fmt=clang-format-14
command -v "$fmt" >/dev/null || { echo "check-format: $fmt is not installed" >&2; exit 1; }

mapfile -t files < <(git ls-files -co --exclude-standard 'src/*' 'tests/*' 'bench/*' 'fuzz/*' \
    | grep -E '\.(c|h|cpp|hpp)$' | while read -r f; do [ -f "$f" ] && echo "$f"; done)

if [ "${1:-}" = "--fix" ]; then
    "$fmt" -i "${files[@]}"
    exit 0
fi

bad=()
for f in "${files[@]}"; do
    "$fmt" --dry-run -Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -gt 0 ]; then
    echo "check-format: not laid out as $fmt lays them (run scripts/check-format.sh --fix):" >&2
    printf '  %s\n' "${bad[@]}" >&2
    exit 1
fi
echo "check-format: ${#files[@]} files laid out as $fmt lays them"
