# Sourced by the run_bench_*.sh scripts: what they share. ROOT is the source
# tree; BUILD_DIR the Release build the benchmarks run from (build-bench by
# default; a relative one is taken from ROOT).
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build-bench}
case $BUILD_DIR in /*) ;; *) BUILD_DIR=$ROOT/$BUILD_DIR ;; esac

# Configures the Release build and builds the given targets. Tests are not
# needed here, and a test being written elsewhere must not stop the
# benchmarks from building.
build_release() {
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKEDLOG_BENCH=ON -DBUILD_TESTING=OFF \
        >/dev/null
    cmake --build "$BUILD_DIR" --target "$@"
}

# Sets DATA to a synthetic ULS data set of LICENSES licenses (1,000,000 by
# default), generated the first time it is asked for.
# SERVICE=amateur: of the amateur service (with AM.dat) instead of GMRS.
uls_data() {
    LICENSES=${LICENSES:-1000000}
    GEN_ULS=${GEN_ULS:-$ROOT/../shared/bench/gen_uls.py}
    if [ "${SERVICE:-gmrs}" = amateur ]; then
        DATA=$ROOT/bench/data/uls_amateur_$LICENSES
        if [ ! -s "$DATA/EN.dat" ] || [ ! -s "$DATA/HD.dat" ] || [ ! -s "$DATA/AM.dat" ]; then
            echo "generating $LICENSES amateur licenses into $DATA"
            python3 "$GEN_ULS" "$DATA" --licenses "$LICENSES" --service amateur
        fi
        return
    fi
    DATA=$ROOT/bench/data/uls_$LICENSES
    if [ ! -s "$DATA/EN.dat" ] || [ ! -s "$DATA/HD.dat" ]; then
        echo "generating $LICENSES licenses into $DATA"
        python3 "$GEN_ULS" "$DATA" --licenses "$LICENSES"
    fi
}

# Sets WEEKLY to a week of daily update files: six days of DAILY licenses
# (5,000 by default), each day from its own seed, joined into one EN.dat and
# HD.dat as the weekly import joins the daily archives. The generator numbers
# every file's licenses from the same start, so each day updates some of the
# national file's first licenses and adds new ones.
uls_weekly() {
    DAILY=${DAILY:-5000}
    GEN_ULS=${GEN_ULS:-$ROOT/../shared/bench/gen_uls.py}
    WEEKLY=$ROOT/bench/data/uls_weekly_$DAILY
    if [ ! -s "$WEEKLY/EN.dat" ] || [ ! -s "$WEEKLY/HD.dat" ]; then
        echo "generating six days of $DAILY licenses into $WEEKLY"
        for seed in 2 3 4 5 6 7; do
            python3 "$GEN_ULS" "$WEEKLY/day$seed" --licenses "$DAILY" --seed "$seed"
        done
        for f in EN HD; do
            cat "$WEEKLY"/day?/$f.dat >"$WEEKLY/$f.dat.part"
            mv "$WEEKLY/$f.dat.part" "$WEEKLY/$f.dat"
        done
    fi
}

# Sets SERIES to an update of the same SERIES_LICENSES licenses (30,000 by
# default) as the first ones of the national data set, with other names and
# addresses: the generator draws the licenses' identifiers first, so the
# same seed gives the same ones.
uls_series() {
    SERIES_LICENSES=${SERIES_LICENSES:-30000}
    GEN_ULS=${GEN_ULS:-$ROOT/../shared/bench/gen_uls.py}
    SERIES=$ROOT/bench/data/uls_same_$SERIES_LICENSES
    if [ ! -s "$SERIES/EN.dat" ] || [ ! -s "$SERIES/HD.dat" ]; then
        echo "generating an update of the first $SERIES_LICENSES licenses into $SERIES"
        python3 "$GEN_ULS" "$SERIES" --licenses "$SERIES_LICENSES" --seed 1
    fi
}

# Qt wants a private runtime folder; without one it says so on every start.
private_runtime_dir() {
    if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
        XDG_RUNTIME_DIR=$(mktemp -d)
        export XDG_RUNTIME_DIR
        trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
    fi
}
