#!/bin/sh
# The table `make bench` ends with: every goal line of the benchmarks'
# output (the form is in bench/goal_report.h), one row per benchmark name
# (its last line), in the order they first came, and beside them the
# benchmarks that failed with an error instead. A missed goal does not
# fail this script: on a shared machine a benchmark is no test.
# Usage: bench-goals.sh OUTPUT-FILE...
awk '
function keep(name, measured, goal, verdict) {
    if (!(name in seen)) {
        seen[name] = 1
        order[++count] = name
    }
    m[name] = measured
    g[name] = goal
    v[name] = verdict
}
function trim(s) {
    sub(/^[ \t]+/, "", s)
    sub(/[ \t]+$/, "", s)
    return s
}
index($0, " goal: ") > 0 {
    at = index($0, " goal: ")
    split(substr($0, 1, at), head, " ")
    n = split(substr($0, at + 7), field, / \| /)
    if (n == 3)
        keep(head[1], trim(field[1]), trim(field[2]), trim(field[3]))
    next
}
/ERROR OCCURRED: / {
    split($0, head, " ")
    why = substr($0, index($0, "ERROR OCCURRED: ") + 16)
    keep(head[1], "-", "-", "error: " why)
}
END {
    wn = length("benchmark"); wm = length("measured"); wg = length("goal")
    for (i = 1; i <= count; i++) {
        k = order[i]
        if (length(k) > wn) wn = length(k)
        if (length(m[k]) > wm) wm = length(m[k])
        if (length(g[k]) > wg) wg = length(g[k])
    }
    printf "\n== Goals of the benchmarks\n"
    printf "%-" wn "s  %-" wm "s  %-" wg "s  %s\n", "benchmark", "measured", "goal", "verdict"
    met = 0; missed = 0; reported = 0; failed = 0
    for (i = 1; i <= count; i++) {
        k = order[i]
        printf "%-" wn "s  %-" wm "s  %-" wg "s  %s\n", k, m[k], g[k], v[k]
        if (v[k] == "met") met++
        else if (v[k] == "NOT MET") missed++
        else if (v[k] == "reported") reported++
        else failed++
    }
    printf "%d met, %d not met, %d reported only, %d failed\n", met, missed, reported, failed
}' "$@"
