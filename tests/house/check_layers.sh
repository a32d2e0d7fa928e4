#!/usr/bin/env bash
# Checks the layering of the core (src/core): its folders include each other
# without a circle, and no core file includes window code (a header of src/ui,
# or one of Qt Widgets). Exits 0 when both hold, 1 with a list of what breaks
# them otherwise, 2 on a usage error. Needs bash, coreutils and grep only.
#
# Usage: check_layers.sh CORE_DIR [QTWIDGETS_HEADER_DIR]
#   CORE_DIR               src/core; the window code is looked for in ../ui
#   QTWIDGETS_HEADER_DIR   Qt's QtWidgets header folder: any header found
#                          there is window code. Without it a list of the
#                          common widget headers stands in.
#
# A quoted include is resolved as the compiler resolves it: beside the file,
# then against the core's root ("protocol/frames.h"). Paths that carry their
# layer ("core/protocol/frames.h", "ui/app/relay.h") are taken by that prefix.
set -u

if [ $# -lt 1 ] || [ $# -gt 2 ] || [ ! -d "$1" ]; then
    echo "usage: $0 CORE_DIR [QTWIDGETS_HEADER_DIR]" >&2
    exit 2
fi
core=$(realpath "$1")
ui=$(realpath -m "$core/../ui")
widgets=${2:-}

known_widgets=" QtWidgets QWidget QApplication QMainWindow QDialog QLabel QPushButton QAbstractButton
 QLineEdit QTextEdit QPlainTextEdit QTextBrowser QCheckBox QRadioButton QComboBox QGroupBox QFrame
 QScrollArea QScrollBar QAbstractScrollArea QMessageBox QFileDialog QLayout QBoxLayout QVBoxLayout
 QHBoxLayout QGridLayout QFormLayout QTableView QTableWidget QTreeView QListView QListWidget
 QHeaderView QMenu QMenuBar QToolBar QStatusBar QSpinBox QSlider QProgressBar QSplitter QTabWidget
 QStackedWidget QToolButton QStyle QStyleOption QAbstractItemView QInputDialog QShortcut QToolTip "

failed=0
edges=$(mktemp)
trap 'rm -f "$edges"' EXIT

# The folder of a path relative to the core's root; files at the root itself
# (timing.h) form a folder of their own.
folder_of() {
    case $1 in
    */*) printf '%s\n' "${1%%/*}" ;;
    *) printf '%s\n' '(top)' ;;
    esac
}

window_include() {
    echo "window code in the core: $1 includes $2"
    failed=1
}

# Adds the edge for a core file's quoted include, or reports window code.
check_quoted() {
    local file=$1 rel=$2 path=$3 target=""
    case $path in
    ui/*)
        window_include "$rel" "\"$path\""
        return ;;
    core/*)
        target=${path#core/} ;;
    *)
        if [ -e "$(dirname "$file")/$path" ]; then
            target=$(realpath -m --relative-to="$core" "$(dirname "$file")/$path")
        elif [ -e "$core/$path" ]; then
            target=$path
        elif [ -e "$ui/$path" ]; then
            window_include "$rel" "\"$path\""
            return
        fi ;;
    esac
    case $target in
    "") return ;; # not ours (generated files and the like)
    ../*)
        case $(realpath -m "$core/$target") in
        "$ui"/*) window_include "$rel" "\"$path\"" ;;
        esac
        return ;;
    esac
    local from to
    from=$(folder_of "$rel")
    to=$(folder_of "$target")
    [ "$from" = "$to" ] || printf '%s %s %s\n' "$from" "$to" "$rel" >>"$edges"
}

check_angled() {
    local rel=$1 path=$2
    local head=${path%%/*}
    if [ "$head" = QtWidgets ] || case $known_widgets in *" $path "*) true ;; *) false ;; esac \
        || { [ -n "$widgets" ] && [ -e "$widgets/$path" ]; }; then
        window_include "$rel" "<$path>"
    fi
}

include_re='^[[:space:]]*#[[:space:]]*include[[:space:]]*([<"])([^">]+)[">]'
while IFS= read -r -d '' file; do
    rel=${file#"$core"/}
    while IFS= read -r line; do
        [[ $line =~ $include_re ]] || continue
        if [ "${BASH_REMATCH[1]}" = '"' ]; then
            check_quoted "$file" "$rel" "${BASH_REMATCH[2]}"
        else
            check_angled "$rel" "${BASH_REMATCH[2]}"
        fi
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include' "$file")
done < <(find "$core" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' \) -print0 | sort -z)

# tsort finds an order of the folders, or names the folders of a loop.
if ! loop=$(cut -d' ' -f1,2 "$edges" | tsort 2>&1 >/dev/null); then
    members=" $(printf '%s\n' "$loop" | sed -n 's/^tsort: \([^:]*\)$/\1/p' | sort -u | tr '\n' ' ')"
    echo "the core's folders include each other in a circle:$members"
    echo "their includes between these folders:"
    sort -u "$edges" | while read -r from to rel; do
        case $members in *" $from "*) case $members in *" $to "*) echo "  $rel: $from -> $to" ;; esac ;; esac
    done
    failed=1
fi

if [ "$failed" = 0 ]; then
    echo "core layers: $(cut -d' ' -f1,2 "$edges" | sort -u | wc -l) folder dependencies, no circle, no window code"
fi
exit "$failed"
