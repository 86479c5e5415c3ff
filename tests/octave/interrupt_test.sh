#!/usr/bin/env bash
# interrupt_test.sh <octave-cli> <build dir> <test support dir>
#
# Signals during a long training in a child octave-cli:
#   SIGINT  in an interactive session: the call must end and the session be
#           back at its prompt within a few seconds, running the next
#           command, with the statement that called the module cut short
#           and no output assigned: a and info of [a, info] = vemo_train(...)
#           keep the model and report of an earlier call. Then the same for
#           [P, classes, info] = vemo_predict(...) in the same session: P,
#           classes and info keep their values; and for vemo_fit and
#           vemo_cv interrupted in a training;
#   SIGTERM and SIGHUP: the process must end within a few seconds.
# The training (N = 2000, ten classes, a solve that runs into its pass
# cap, a billion Newton steps) would otherwise run for hours. The
# prediction is one product with no interrupt point of its own, taken once
# the product is done: its size is chosen in the session to take about
# four seconds on a quiet machine, and should it still end before the
# signal, that part is reported as not run rather than failed. Its answer
# comes once the product is done, which on a busy machine takes longer
# than the four seconds: it is given predict_limit seconds.
set -u
octave=$1
build_dir=$2
support_dir=$3
limit=5  # seconds from the signal to the answer
predict_limit=120  # the same, for the prediction, which ends its product first

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

setup="addpath('$build_dir'); addpath('$support_dir'); [K, y] = vemo_test_problem (2000, 10, 'rbf', 2);"
# The model and report of a small training, kept aside, then the long one
# into the same variables.
earlier="[a, info] = vemo_train (K(1:50, 1:50), y(1:50)); a0 = a; info0 = info;"
call="a = 7; disp ('started'); fflush (stdout); a = vemo_train (K, y, 1e-6, 1e9); disp ('finished')"
long_call="disp ('started'); fflush (stdout); [a, info] = vemo_train (K, y, 1e-6, 1e9); disp ('finished')"
# A prediction of about four seconds: alpha 1000 x 2000, M new points, M
# from the time of 500 of them (at most 12000: 200 MB of Kt).
predict_setup="A = randn (1000, 2000) / 50; t = tic; vemo_predict (A, rand (2000, 500)); M = min (12000, max (500, round (500 * 4 / toc (t)))); Kt = rand (2000, M); P = 7; classes = 8; pinfo = 9;"
predict_call="disp ('predicting'); fflush (stdout); [P, classes, pinfo] = vemo_predict (A, Kt, struct ('Quiet', true)); disp ('predicted')"

# Waits until file $1 contains the text $2 (at most $3 seconds); true if it did.
wait_for() {
    local deadline=$((SECONDS + $3))
    while ! grep -q "$2" "$1" 2>/dev/null; do
        [ $SECONDS -ge $deadline ] && return 1
        sleep 0.1
    done
    return 0
}

# Milliseconds since the epoch.
now_ms() {
    echo $(( $(date +%s%N) / 1000000 ))
}

# Ends process $1 if it is still running (it was started here).
end_child() {
    if kill -0 "$1" 2>/dev/null; then
        kill -KILL "$1" 2>/dev/null
    fi
    wait "$1" 2>/dev/null
}

# SIGINT in an interactive session, fed through a pipe.
mkfifo commands
"$octave" --norc --no-window-system --quiet --interactive --no-line-editing \
    < commands > int.out 2>&1 &
child=$!
exec 7> commands
echo "$setup $earlier $long_call" >&7
if wait_for int.out started 120; then
    sleep 1
    start=$(now_ms)
    kill -INT "$child"
    echo "printf ('back at the prompt, a kept %d, info kept %d\\n', isequal (a, a0), isequaln (info, info0))" >&7
    if wait_for int.out "back at the prompt" $limit; then
        echo "SIGINT: back at the prompt after $(( $(now_ms) - start )) ms"
        grep -q finished int.out && fail "SIGINT: the interrupted statement ran on"
        grep -q "a kept 1, info kept 1" int.out ||
            fail "SIGINT: the interrupted call assigned its outputs: $(grep 'back at the prompt' int.out)"
    else
        fail "SIGINT: not back at the prompt within $limit s"
    fi
else
    fail "SIGINT: the training did not start"
fi

# The same session: an interrupted prediction.
echo "$predict_setup $predict_call" >&7
if wait_for int.out predicting 120; then
    sleep 0.5
    if grep -q "predicted" int.out; then
        echo "SIGINT during vemo_predict: not run (the prediction ended before the signal)"
    else
        start=$(now_ms)
        kill -INT "$child"
        echo "printf ('back again, P kept %d, classes kept %d, info kept %d\\n', isequal (P, 7), isequal (classes, 8), isequal (pinfo, 9))" >&7
        if wait_for int.out "back again" $predict_limit; then
            echo "SIGINT during vemo_predict: back at the prompt after $(( $(now_ms) - start )) ms"
            grep -q predicted int.out && fail "SIGINT: the interrupted prediction ran on"
            grep -q "P kept 1, classes kept 1, info kept 1" int.out ||
                fail "SIGINT: the interrupted prediction assigned its outputs: $(grep 'back again' int.out)"
        else
            fail "SIGINT: not back at the prompt within $predict_limit s of interrupting vemo_predict"
        fi
    fi
else
    fail "SIGINT: the prediction did not start"
fi

# The same session: vemo_fit and vemo_cv interrupted in a training (a
# fold's, for vemo_cv), the folds of a cross-validation trained in
# lockstep, and a model on centres in the set-up of its stored kernel
# (20000 x 4000 points against 4000 centres: about ten seconds of products
# on one thread, polled between blocks), assign none of their outputs
# either.
for w in "fit|m = 7;|m = vemo_fit (K, y, 'Method', 'schedule', 'Lambda', 1e-6, 'Newton', 1e9)|isequal (m, 7)" \
         "cv|b = 7; s = 8;|[b, s] = vemo_cv (K, y, 'Method', 'schedule', 'Lambda', 1e-6, 'Newton', 1e9, 'Verbose', 0)|isequal (b, 7) & isequal (s, 8)" \
         "train_folds|a = 7; info = 8;|[a, info] = vemo_train (K, y, 1e-8, [], [], struct ('Method', 'converge', 'Folds', mod (0:1999, 5)' + 1, 'Tolerance', 1e-300, 'MaxIterations', 1e9))|isequal (a, 7) & isequal (info, 8)" \
         "train_centres|a = 7; Xc = randn (20000, 4000); yc = 1 + (Xc(:, 1) > 0);|a = vemo_train (Xc, yc, 1e-8, [], [], struct ('Centers', Xc(1:4000, :), 'Width', 90, 'KernelStorage', 'stored', 'Tolerance', 1e-300, 'MaxIterations', 1e9))|isequal (a, 7)"; do
    IFS='|' read -r name before statement kept <<< "$w"
    echo "$before disp ('vemo_$name started'); fflush (stdout); $statement; disp ('vemo_$name finished')" >&7
    if wait_for int.out "vemo_$name started" 120; then
        sleep 1
        start=$(now_ms)
        kill -INT "$child"
        echo "printf ('vemo_$name back, kept %d\\n', $kept)" >&7
        if wait_for int.out "vemo_$name back" $limit; then
            echo "SIGINT during vemo_$name: back at the prompt after $(( $(now_ms) - start )) ms"
            grep -q "vemo_$name finished" int.out && fail "SIGINT: the interrupted vemo_$name ran on"
            grep -q "vemo_$name back, kept 1" int.out ||
                fail "SIGINT: the interrupted vemo_$name assigned its outputs: $(grep "vemo_$name back" int.out)"
        else
            fail "SIGINT: not back at the prompt within $limit s of interrupting vemo_$name"
        fi
    else
        fail "SIGINT: vemo_$name did not start"
    fi
done
echo "exit" >&7
exec 7>&-
deadline=$((SECONDS + limit))
while kill -0 "$child" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
kill -0 "$child" 2>/dev/null && fail "SIGINT: the session did not exit after the interrupt"
end_child "$child"
grep -qiE 'panic|segmentation|abort' int.out && fail "SIGINT: $(cat int.out)"

# SIGTERM and SIGHUP to a script run by octave-cli.
for signal in TERM HUP; do
    "$octave" --norc --no-window-system --quiet --eval "$setup $call" > "$signal.out" 2>&1 &
    child=$!
    if wait_for "$signal.out" started 120; then
        sleep 1
        start=$(now_ms)
        kill -"$signal" "$child"
        deadline=$((SECONDS + limit))
        while kill -0 "$child" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.05; done
        if kill -0 "$child" 2>/dev/null; then
            fail "SIG$signal: octave-cli still running $limit s after the signal"
        else
            echo "SIG$signal: octave-cli ended after $(( $(now_ms) - start )) ms"
        fi
        grep -q finished "$signal.out" && fail "SIG$signal: the training ran to its end"
    else
        fail "SIG$signal: the training did not start"
    fi
    end_child "$child"
done

if [ $failures -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "ok"
