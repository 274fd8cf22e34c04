#!/usr/bin/env bash
# Kill-and-resume runs of swap-mode computations: Pi and the lemniscate
# constant by "agm-pi", each killed with SIGKILL once its checkpoint file
# has been replaced k times, then restarted with a newline on stdin (the
# program finds the checkpoint at start-up and resumes). Each resumed run
# must exit 0, write the digits of an in-memory run of the same size, and
# leave no checkpoint file and no object file behind.
#
#   bench/kill_resume.sh <kalvenor> [digits] [runs]
#
# digits: decimal digits of each computation (default 1000000); runs: kills
# per constant (default 20). The total memory of the swap runs is MEMORY
# bytes (default: 2 bytes per digit; the program raises it to what the
# computation needs at the least). Everything runs in a fresh folder made in
# the current folder (so the swap files land on the disk it is started on),
# removed at the end.
#
# A first full swap run of each constant counts how many times it replaces
# its checkpoint file (C); each killed run then picks k at random in 1..C.
# A run that finishes before its k-th checkpoint is seen is skipped. One
# line per run, then a summary; the exit code is 0 when no run failed.
set -u

if [ $# -lt 1 ]; then
    echo "usage: $0 <kalvenor> [digits] [runs]" >&2
    exit 2
fi
KALVENOR=$(readlink -f "$1")
DIGITS=${2:-1000000}
RUNS=${3:-20}
MEMORY=${MEMORY:-$((DIGITS * 2))}
CHECKPOINT="Kalvenor Checkpoint File.txt"
POLL=0.01

if [ ! -x "$KALVENOR" ]; then
    echo "not an executable: $KALVENOR" >&2
    exit 2
fi

WORK=$(mktemp -d "$PWD/kill-resume-XXXXXX")
cleanup() {
    if [ -n "${RUNNING:-}" ]; then kill -9 "$RUNNING" 2>/dev/null; wait "$RUNNING" 2>/dev/null; fi
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The checkpoint file's identity: it is replaced by a rename, so a new
# checkpoint is a new inode (the time catches a file written in place).
checkpoint_id() {
    stat -c '%i %Y.%y' "$1/$CHECKPOINT" 2>/dev/null || echo none
}

# The decimal digit file a run left in a folder.
decimal_file() {
    find "$1" -maxdepth 1 -type f -name '* - Dec - *.txt' | head -n 1
}

# What a finished run must not leave: the checkpoint (and its "(new)"
# form) and any object file in the swap folders.
leftovers() {
    (
        cd "$1" || exit
        ls -d "Kalvenor Checkpoint File"* kqs-*/kqr_* 2>/dev/null
    )
}

# Starts "<kalvenor> pause:-2 priority:0 custom <constant> ..." in swap mode
# in the background, in folder $1, with the constant's words after it.
start_swap() {
    local folder=$1
    shift
    (cd "$folder" && exec "$KALVENOR" pause:-2 priority:0 custom "$@" -dec:"$DIGITS" -mode:swap -M:"$MEMORY" \
        </dev/null >run.log 2>&1) &
    RUNNING=$!
}

# Waits for the background run and counts the checkpoint replacements it
# makes; sets CHANGES and CODE. With a limit, kills it at that count.
watch_run() {
    local folder=$1 limit=${2:-0}
    local last now
    last=$(checkpoint_id "$folder")
    CHANGES=0
    while kill -0 "$RUNNING" 2>/dev/null; do
        now=$(checkpoint_id "$folder")
        if [ "$now" != "$last" ]; then
            last=$now
            if [ "$now" != none ]; then CHANGES=$((CHANGES + 1)); fi
            if [ "$limit" -gt 0 ] && [ "$CHANGES" -ge "$limit" ]; then
                kill -9 "$RUNNING" 2>/dev/null
                break
            fi
        fi
        sleep "$POLL"
    done
    # The shell's own "Killed" report of the job is noise here.
    wait "$RUNNING" 2>/dev/null
    CODE=$?
    RUNNING=
}

PASSED=0
FAILED=0
SKIPPED=0
TOTAL_SECONDS=0

echo "kill and resume: $DIGITS digits, $RUNS runs per constant, total memory $MEMORY bytes, in $WORK"

run_constant() {
    local title=$1
    shift
    local words=("$@")

    # The digits of an in-memory run are the reference.
    local reference="$WORK/ram-$title"
    mkdir -p "$reference"
    (cd "$reference" && "$KALVENOR" pause:-2 priority:0 custom "${words[@]}" -dec:"$DIGITS" </dev/null >run.log 2>&1)
    local ram_code=$?
    local ram_digits
    ram_digits=$(decimal_file "$reference")
    if [ $ram_code -ne 0 ] || [ -z "$ram_digits" ]; then
        echo "$title: the in-memory run failed (exit $ram_code)"
        tail -n 20 "$reference/run.log"
        FAILED=$((FAILED + RUNS))
        return
    fi

    # A full swap run: the checkpoint count, and its digits checked too.
    local first="$WORK/full-$title"
    mkdir -p "$first"
    start_swap "$first" "${words[@]}"
    watch_run "$first"
    local count=$CHANGES
    if [ $CODE -ne 0 ] || ! cmp -s "$ram_digits" "$(decimal_file "$first")"; then
        echo "$title: the full swap run failed (exit $CODE) or its digits differ"
        tail -n 20 "$first/run.log"
        FAILED=$((FAILED + RUNS))
        return
    fi
    if [ "$count" -eq 0 ]; then
        echo "$title: the full swap run wrote no checkpoint; nothing to kill"
        FAILED=$((FAILED + RUNS))
        return
    fi
    echo "$title: $count checkpoints in a full swap run"
    rm -rf "$first"

    local run
    for ((run = 1; run <= RUNS; run++)); do
        local folder="$WORK/$title-$run"
        mkdir -p "$folder"
        local k=$((RANDOM % count + 1))
        local started=$SECONDS
        start_swap "$folder" "${words[@]}"
        watch_run "$folder" "$k"
        local killed_code=$CODE killed_at=$CHANGES
        local verdict="ok"
        if [ ! -e "$folder/$CHECKPOINT" ]; then
            # Killed after the run had finished and cleaned up: nothing to resume.
            verdict="skipped: finished before the kill (exit $killed_code)"
        else
            (cd "$folder" && printf '\n' | "$KALVENOR" priority:0 >resume.log 2>&1)
            local resume_code=$?
            local digits
            digits=$(decimal_file "$folder")
            local left
            left=$(leftovers "$folder")
            if [ $resume_code -ne 0 ]; then
                verdict="FAILED: resumed run exit $resume_code"
            elif [ -z "$digits" ] || ! cmp -s "$ram_digits" "$digits"; then
                verdict="FAILED: digits differ from the in-memory run"
            elif [ -n "$left" ]; then
                verdict="FAILED: left $(echo "$left" | tr '\n' ' ')"
            fi
        fi
        local seconds=$((SECONDS - started))
        TOTAL_SECONDS=$((TOTAL_SECONDS + seconds))
        printf '%-11s run %2d: killed at checkpoint %3d of %3d (wanted %3d), %4d s: %s\n' "$title" "$run" \
            "$killed_at" "$count" "$k" "$seconds" "$verdict"
        if [ "$verdict" = ok ]; then
            PASSED=$((PASSED + 1))
            rm -rf "$folder"
        elif [ "${verdict%%:*}" = skipped ]; then
            SKIPPED=$((SKIPPED + 1))
            rm -rf "$folder"
        else
            FAILED=$((FAILED + 1))
            if [ -f "$folder/resume.log" ]; then tail -n 20 "$folder/resume.log"; fi
        fi
    done
}

run_constant pi pi
run_constant lemniscate lemniscate -algorithm:agm-pi

echo "summary: $PASSED passed, $FAILED failed, $SKIPPED skipped of $((2 * RUNS)) runs;" \
    "$TOTAL_SECONDS s in killed and resumed runs"
[ $FAILED -eq 0 ]
