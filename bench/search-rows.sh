#!/usr/bin/env bash
# The search cases of a quillo-bench CSV run as rows of the benchmark
# table: the first search of the 4.4 MB book of each kind (reading its text
# and scanning it whole), against the 20 ms target, and its two parts.
#
#   bench/search-rows.sh SUITE.csv
set -euo pipefail
awk -F, '
function ms(t, unit) { return unit == "ns" ? t / 1e6 : unit == "us" ? t / 1000 : unit == "s" ? t * 1000 : t }
$1 ~ /^"search\// && ($1 ~ /_median"$/ || $1 !~ /_(mean|stddev|cv|min)"$/) {
    name = $1; gsub(/"/, "", name); sub(/_median$/, "", name); sub(/\/real_time$/, "", name)
    time[name] = ms($3, $5)
}
END {
    n = split("plain palmdoc container", kinds, " ")
    for (i = 1; i <= n; i++) {
        first = time["search/first/" kinds[i] "/4.4MB"]
        load = time["search/load/" kinds[i] "/4.4MB"]
        if (first == "") continue
        printf "| first search of the 4.4 MB book, %s (text read in, whole scan) | %.1f ms | ≤ 20 ms | %s | reading the text %.1f ms | |\n",
            kinds[i], first, first <= 20 ? "yes" : "**no**", load
    }
    scan = time["search/scan/plain/4.4MB"]
    if (scan != "") printf "| a further search of the 4.4 MB book (whole scan) | %.1f ms | ≤ 20 ms | %s | | |\n",
        scan, scan <= 20 ? "yes" : "**no**"
}' "$1"
