#!/usr/bin/env bash
# Fetches the sources of Dear ImGui, GLFW and libvterm that the Windows build compiles, as
# Debian's source packages, the same versions as the installed libimgui-dev, libglfw3-dev and
# libvterm-dev:
#
#   scripts/get-windows-sources.sh [folder]      (default build-win/sources)
#
# APT runs on a state of its own inside the folder (its own sources.list, package lists and
# cache); the machine's APT configuration is only read. The deb-src entries are written at
# run time from the machine's own APT sources (their URIs, suites, components and keyrings),
# so APT checks the signed source index and the .dsc's checksums like for any package, and
# dpkg-source unpacks the sources after checking them once more. When both trees are
# already unpacked at the pinned versions, the script does nothing and needs no network.
#
# Prints the unpacked folders' paths on its last three lines ("imgui=...", "glfw=..." and
# "libvterm=...").
set -euo pipefail
cd "$(dirname "$0")/.."

dest=${1:-build-win/sources}
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)

# source package, installed binary package that pins its version
packages=("imgui libimgui-dev" "glfw3 libglfw3-dev" "libvterm libvterm-dev")

pinned_version() { # binary package -> version of the source package it was built from
    local v
    v=$(dpkg-query -W -f='${db:Status-Status} ${source:Version}' "$1" 2>/dev/null) || true
    case $v in
    "installed "*) echo "${v#installed }" ;;
    *) echo "get-windows-sources: $1 is not installed (run ./setup.sh)" >&2; return 1 ;;
    esac
}

# The folder of an unpacked source package: <name>-<upstream version>, with a stamp that
# records the full version it was unpacked from.
tree_of() { # source package, version
    local upstream=${2#*:}
    upstream=${upstream%-*}
    echo "$dest/$1-$upstream"
}

all_present=yes
for entry in "${packages[@]}"; do
    read -r src bin <<<"$entry"
    version=$(pinned_version "$bin")
    tree=$(tree_of "$src" "$version")
    [ "$(cat "$tree/.velmora-source-version" 2>/dev/null)" = "$src $version" ] || all_present=no
done

if [ $all_present = no ]; then
    for tool in apt-get dpkg-source; do
        command -v $tool >/dev/null || { echo "get-windows-sources: needs $tool (dpkg-dev; run ./setup.sh)" >&2; exit 1; }
    done
    state="$dest/apt"
    mkdir -p "$state/lists/partial" "$state/cache/archives/partial"
    : >"$state/preferences"

    # deb-src lines from the machine's APT sources: the one-line format of sources.list
    # and the deb822 format of sources.list.d/*.sources.
    list="$state/sources.list"
    {
        for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
            [ -f "$f" ] || continue
            sed -nE 's/^[[:space:]]*deb(-src)?[[:space:]]+/deb-src /p' "$f"
        done
        for f in /etc/apt/sources.list.d/*.sources; do
            [ -f "$f" ] || continue
            awk '
                function flush() {
                    if (types ~ /(^| )deb( |$)/ && uris != "" && enabled !~ /^no$/) {
                        n = split(uris, u, " "); m = split(suites, s, " ")
                        opt = keyring != "" ? "[signed-by=" keyring "] " : ""
                        for (i = 1; i <= n; i++) for (j = 1; j <= m; j++)
                            print "deb-src " opt u[i] " " s[j] " " components
                    }
                    types = uris = suites = components = keyring = enabled = ""
                }
                /^[[:space:]]*#/ { next }
                /^[[:space:]]*$/ { flush(); next }
                {
                    key = tolower($1); sub(/:$/, "", key)
                    val = $0; sub(/^[^:]*:[[:space:]]*/, "", val)
                    if (key == "types") types = val
                    else if (key == "uris") uris = val
                    else if (key == "suites") suites = val
                    else if (key == "components") components = val
                    else if (key == "signed-by") keyring = val
                    else if (key == "enabled") enabled = tolower(val)
                }
                END { flush() }' "$f"
        done
    } | sort -u >"$list"
    [ -s "$list" ] || { echo "get-windows-sources: no APT source found in /etc/apt" >&2; exit 1; }

    apt_options=(
        -o "Dir::Etc::SourceList=$list" -o "Dir::Etc::SourceParts=/dev/null"
        -o "Dir::Etc::Preferences=$state/preferences" -o "Dir::Etc::PreferencesParts=/dev/null"
        -o "Dir::State::Lists=$state/lists" -o "Dir::Cache=$state/cache"
        -o "Debug::NoLocking=true" -o "APT::Sandbox::User=$(id -un)"
    )
    log="$dest/apt.log"
    echo "get-windows-sources: reading the source index (log: $log)" >&2
    if ! apt-get "${apt_options[@]}" update >"$log" 2>&1; then
        tail -20 "$log" >&2
        echo "get-windows-sources: apt-get update failed" >&2
        exit 1
    fi
    for entry in "${packages[@]}"; do
        read -r src bin <<<"$entry"
        version=$(pinned_version "$bin")
        tree=$(tree_of "$src" "$version")
        [ "$(cat "$tree/.velmora-source-version" 2>/dev/null)" = "$src $version" ] && continue
        rm -rf "$tree" "$dest/work"
        mkdir -p "$dest/work"
        echo "get-windows-sources: $src $version" >&2
        # apt-get checks the downloaded files against the signed index; dpkg-source checks
        # them against the .dsc again while unpacking (-x is the default after download).
        if ! (cd "$dest/work" && apt-get "${apt_options[@]}" -q source "$src=$version") >>"$log" 2>&1; then
            tail -20 "$log" >&2
            echo "get-windows-sources: apt-get source $src=$version failed" >&2
            exit 1
        fi
        unpacked=$(find "$dest/work" -mindepth 1 -maxdepth 1 -type d | head -1)
        [ -n "$unpacked" ] || { echo "get-windows-sources: $src did not unpack" >&2; exit 1; }
        mv "$unpacked" "$tree"
        mkdir -p "$dest/packages"
        mv "$dest/work"/* "$dest/packages/" 2>/dev/null || true
        rm -rf "$dest/work"
        echo "$src $version" >"$tree/.velmora-source-version"
    done
fi

# What the build needs from each tree, so that a tree of another layout fails here and not
# halfway through the build.
imgui=$(tree_of imgui "$(pinned_version libimgui-dev)")
glfw=$(tree_of glfw3 "$(pinned_version libglfw3-dev)")
libvterm=$(tree_of libvterm "$(pinned_version libvterm-dev)")
for f in "$imgui"/{imgui.cpp,imgui_draw.cpp,imgui_tables.cpp,imgui_widgets.cpp,imgui.h} \
    "$imgui"/misc/cpp/imgui_stdlib.cpp "$imgui"/backends/imgui_impl_{glfw,dx11,opengl3,opengl2}.cpp \
    "$glfw"/CMakeLists.txt "$glfw"/src/win32_window.c "$glfw"/src/wgl_context.c \
    "$libvterm"/include/vterm.h "$libvterm"/src/{vterm,parser,state,screen,keyboard}.c; do
    [ -f "$f" ] || { echo "get-windows-sources: $f is missing" >&2; exit 1; }
done
echo "imgui=$imgui"
echo "glfw=$glfw"
echo "libvterm=$libvterm"
