#!/bin/sh
# Draws which of the program's libraries and programs link which, from CMake's own graph
# (cmake --graphviz) of a configured build tree, into docs/link-graph.dot (and .svg where
# Graphviz's dot is installed). Tests, benchmarks, tools and outside libraries are left out.
#   scripts/link-graph.sh [build tree]   (default build/)
set -eu
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# CMake reads its graph options from the build tree; the tree's own file, if any, is put back.
options="$build/CMakeGraphVizOptions.cmake"
saved=""
if [ -e "$options" ]; then saved="$work/options.saved"; cp "$options" "$saved"; fi
cat > "$options" <<'OPTIONS'
set(GRAPHVIZ_GRAPH_NAME "pixelsieve")
set(GRAPHVIZ_EXTERNAL_LIBS FALSE)
set(GRAPHVIZ_INTERFACE_LIBS TRUE)
set(GRAPHVIZ_OBJECT_LIBS TRUE)
set(GRAPHVIZ_MODULE_LIBS TRUE)
set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)
set(GRAPHVIZ_GENERATE_DEPENDERS FALSE)
set(GRAPHVIZ_IGNORE_TARGETS "_test$" "Test" "^bench" "fuzz" "extract_run" "peak_memory" "pump_bench" "pdf_png_sizes" "resources" "wmf.compare" "screenshot"
  "screenshot" "^pixelsieve_test" "test-kinds" "^gtest" "^gmock" "_autogen" "^pixelsieve_options$"
  "^pixelsieve_mupdf" "licen" "installer" "^pixelsieve_resources$")
OPTIONS
(cd "$build" && cmake --graphviz="$work/graph.dot" . > /dev/null)
if [ -n "$saved" ]; then cp "$saved" "$options"; else rm -f "$options"; fi

# CMake names nodes by number; the file keeps the names, one edge a line, sorted, so that a
# change of the graph reads as a change of lines.
{
  echo "// Made by scripts/link-graph.sh from cmake --graphviz: who links whom."
  echo "digraph pixelsieve {"
  echo "  // solid: public link, dotted: private, dashed: interface only"
  echo "  rankdir=BT; node [shape=box, fontname=\"sans-serif\"];"
  # Edges to a program or to the image module are build order (add_dependencies: the helper built before what runs
  # it), not links: left out.
  awk '
    /^ *"node[0-9]+" \[ label = "/ {
      split($0, parts, "\""); name[parts[2]] = parts[4]
      if ($0 ~ /shape = (egg|tripleoctagon)/) program[parts[2]] = 1
      next
    }
    /^ *"node[0-9]+" -> "node[0-9]+"/ {
      split($0, parts, "\"")
      if (!(parts[2] in name) || !(parts[4] in name) || (parts[4] in program) || parts[2] == parts[4]) next
      how = ($0 ~ /style = dotted/) ? " [style=dotted]" : ($0 ~ /style = dashed/) ? " [style=dashed]" : ""
      printf "  \"%s\" -> \"%s\"%s;\n", name[parts[2]], name[parts[4]], how
    }' "$work/graph.dot" | sort
  echo "}"
} > "$repo/docs/link-graph.dot"
if command -v dot > /dev/null; then
  dot -Tsvg "$repo/docs/link-graph.dot" -o "$repo/docs/link-graph.svg"
fi
echo "wrote $repo/docs/link-graph.dot"
