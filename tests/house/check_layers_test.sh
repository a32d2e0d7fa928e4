#!/usr/bin/env bash
# Runs check_layers.sh on small made-up source trees: it must pass the clean
# ones and fail those with a circle among the core's folders or with window
# code in the core, in both forms of include paths.
set -u
check=$(dirname "$0")/check_layers.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# tree NAME FILE=INCLUDE... : a tree under $work/NAME with src/core and
# src/ui; each FILE (relative to src/) holds one #include line.
tree() {
    local root=$work/$1
    shift
    mkdir -p "$root/src/core" "$root/src/ui/app" "$root/widgets"
    : >"$root/src/ui/app/relay.h"
    : >"$root/widgets/QSplitterHandle"
    local entry file include
    for entry in "$@"; do
        file=${entry%%=*}
        include=${entry#*=}
        mkdir -p "$(dirname "$root/src/$file")"
        [ -n "$include" ] && printf '#include %s\n' "$include" >>"$root/src/$file"
        touch "$root/src/$file"
    done
}

# expect NAME STATUS: the check on tree NAME exits with STATUS.
expect() {
    local got
    "$check" "$work/$1/src/core" "$work/$1/widgets" >"$work/$1.out" 2>&1
    got=$?
    if [ "$got" != "$2" ]; then
        echo "FAIL $1: exit $got, expected $2"
        sed 's/^/    /' "$work/$1.out"
        failures=$((failures + 1))
    else
        echo "ok   $1"
    fi
}

tree clean 'core/a/x.h="b/y.h"' 'core/b/y.h="timing.h"' 'core/timing.h=<QString>' \
    'core/a/x.cpp="x.h"' 'core/b/y.cpp="core/b/y.h"'
expect clean 0

tree circle 'core/a/x.h="b/y.h"' 'core/b/y.h="c/z.h"' 'core/c/z.h=' 'core/c/z.cpp="a/x.h"'
expect circle 1

tree circle_prefixed 'core/a/x.h="core/b/y.h"' 'core/b/y.cpp="core/a/x.h"'
expect circle_prefixed 1

tree circle_through_top 'core/a/x.h="timing.h"' 'core/timing.h="a/x.h"'
expect circle_through_top 1

tree ui_header 'core/a/x.cpp="app/relay.h"'
expect ui_header 1

tree ui_prefixed 'core/a/x.cpp="ui/app/relay.h"'
expect ui_prefixed 1

tree ui_relative 'core/a/x.cpp="../../ui/app/relay.h"'
expect ui_relative 1

tree qwidget 'core/a/x.h=<QWidget>'
expect qwidget 1

tree qtwidgets_module 'core/a/x.h=<QtWidgets/QLabel>'
expect qtwidgets_module 1

tree widget_from_qt_folder 'core/a/x.h=<QSplitterHandle>'
expect widget_from_qt_folder 1

tree ui_may_include_core 'core/a/x.h=' 'ui/app/relay.cpp="a/x.h"' 'ui/app/w.cpp=<QWidget>'
expect ui_may_include_core 0

[ "$failures" = 0 ]
