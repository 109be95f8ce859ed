# Sourced by run-sanitizers.sh (and its test): the verdict of one preset.
#   sanitizer_verdict PRESET TESTS_STATUS REPORT_COUNT SECONDS REPORTS_DIR TSAN_REPORTS_DIR
# prints the summary line; returns 1 when the preset failed.
sanitizer_verdict() {
    local preset=$1 tests=$2 count=$3 seconds=$4 reports=$5 tsan_reports=$6
    if [ "$tests" -eq 0 ] && [ "$count" -eq 0 ]; then
        echo "$preset: passed ($seconds s)"
        return 0
    fi
    if [ "$preset" = tsan ]; then
        echo "tsan: failed (see above; every report is in $tsan_reports)"
    else
        echo "$preset: failed ($count sanitizer reports in $reports; see above)"
    fi
    return 1
}
