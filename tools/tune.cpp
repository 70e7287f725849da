// Fits the strong evaluation's weights (eval.h) to the data tool's
// positions by the Texel method: the mean squared error between a target and
// the sigmoid of the evaluation, 1 / (1 + exp(-eval / scale)), where the
// target is the game's result (1, 0.5 or 0 for White) blended with the
// sigmoid of the search's score, lambda * result + (1 - lambda) * sigmoid.
//
// Usage: zarn-tune [--threads N] [--iterations N] [--lambda L] [--rate R]
//                  [--reg R] [--out FILE] [--limit N] DATA...
//   DATA          record files (tools/training_record.h) or directories of
//                 them (every *.bin file in it)
//   --threads N   threads for the gradient (default 1)
//   --iterations  steps of the descent (default 800)
//   --lambda L    the result's share of the target (default 0.5)
//   --rate R      the descent's step in centipawns (default 1.0)
//   --reg R       a pull towards the hand-set weights: R / 2 times the
//                 squared distance to them (in centipawns) is added to the
//                 error (default 3e-9: it keeps the weights that the data
//                 leaves loose, such as the passed pawns' against their kings'
//                 distances, near their hand-set values)
//   --out FILE    where the fitted table goes (default: standard output),
//                 in the form of src/eval/tuned_weights.inc
//   --limit N     use at most N positions (default all)
//
// Every tenth position is held out: the error is reported on the others
// (the fit) and on those (the check), for the hand-set weights and for the
// fitted ones rounded to whole centipawns. The scale is fitted first, on
// the hand-set weights; the descent is Adam's, on all weights at once, from
// the hand-set ones. The evaluation is linear in its weights: each
// position's trace (the times each weight counts for White less for Black,
// and the phase) is taken once, so that a step costs one pass over the
// traces.
#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "board/board.h"
#include "config/settings.h"
#include "driver/driver.h"
#include "eval/eval.h"
#include "fen_text.h"
#include "training_record.h"

namespace {

constexpr int PARAMS = 2 * STRONG_WEIGHT_COUNT; // middle and end of each weight

struct Options {
    int threads = 1, iterations = 800;
    double lambda = 0.5, rate = 1.0, reg = 3e-9;
    long long limit = 0;
    std::string out;
    std::vector<std::string> inputs;
};

// The traces, packed: position p's terms are entries begin[p] to begin[p + 1]
// of index and count.
struct Traces {
    std::vector<uint32_t> begin;
    std::vector<uint16_t> index;
    std::vector<int8_t> count;
    std::vector<float> phase; // phase / STRONG_FULL_PHASE
    std::vector<float> result, score;
    std::vector<bool> held; // held out
};

std::vector<std::string> recordFiles(const std::string &path) {
    std::vector<std::string> files;
    DIR *dir = opendir(path.c_str());
    if (!dir) return {path};
    while (dirent *e = readdir(dir)) {
        std::string name = e->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bin") == 0)
            files.push_back(path + "/" + name);
    }
    closedir(dir);
    std::sort(files.begin(), files.end());
    return files;
}

// The FEN of the record's position (no castling rights or en-passant square:
// the evaluation reads neither).
std::string fenOf(const TrainingRecord &r) {
    uint8_t squares[64];
    unpackSquares(r, squares);
    std::string fen = placementText(squares);
    return fen + (r.sideToMove ? " b - - 0 1" : " w - - 0 1");
}

// Takes the trace of every record; the largest difference seen between the
// hand-set evaluation and its linear model in *worst.
bool loadTraces(const Options &o, Traces &t, int *worst) {
    t.begin.push_back(0);
    long long seen = 0;
    *worst = 0;
    std::vector<TrainingRecord> buffer(1 << 16);
    for (const std::string &input : o.inputs)
        for (const std::string &name : recordFiles(input)) {
            FILE *f = fopen(name.c_str(), "rb");
            if (!f) {
                fprintf(stderr, "zarn-tune: cannot read %s\n", name.c_str());
                return false;
            }
            size_t n;
            while ((n = readRecords(f, buffer.data(), buffer.size())) > 0)
                for (size_t i = 0; i < n && (!o.limit || seen < o.limit); i++) {
                    const TrainingRecord &r = buffer[i];
                    if (!setupFen(fenOf(r).c_str())) continue;
                    computeAttacks();
                    StrongTrace trace;
                    traceStrongEvaluation(trace);
                    double rho = (double)trace.phase / STRONG_FULL_PHASE, model = 0;
                    const StrongWeight *hand = strongWeights(0);
                    for (int k = 0; k < STRONG_WEIGHT_COUNT; k++) {
                        if (!trace.count[k]) continue;
                        t.index.push_back((uint16_t)k);
                        t.count.push_back((int8_t)trace.count[k]);
                        model += trace.count[k] * (hand[k].middle * rho + hand[k].end * (1 - rho));
                    }
                    int white = strongEvaluate(computeKey()) * (r.sideToMove ? -1 : 1);
                    if (std::abs(white) < EVALUATION_LIMIT)
                        *worst = std::max(*worst, (int)std::ceil(std::fabs(model - white)));
                    if (getenv("ZARN_TUNE_DEBUG") &&
                        std::fabs(model - white) > 3) // the positions the model misses
                        fprintf(stderr, "%s: %d against %.1f\n", fenOf(r).c_str(), white, model);
                    t.begin.push_back((uint32_t)t.index.size());
                    t.phase.push_back((float)rho);
                    t.result.push_back((float)r.result / 2);
                    t.score.push_back((float)r.score);
                    t.held.push_back(seen % 10 == 9);
                    seen++;
                }
            fclose(f);
        }
    return true;
}

double sigmoid(double x, double scale) { return 1 / (1 + std::exp(-x / scale)); }

double evalOf(const Traces &t, size_t p, const double *w) {
    double rho = t.phase[p], sum = 0;
    for (uint32_t j = t.begin[p]; j < t.begin[p + 1]; j++) {
        int k = t.index[j];
        sum += t.count[j] * (w[2 * k] * rho + w[2 * k + 1] * (1 - rho));
    }
    return sum;
}

double targetOf(const Traces &t, size_t p, double lambda, double scale) {
    return lambda * t.result[p] + (1 - lambda) * sigmoid(t.score[p], scale);
}

// The mean squared error over the fitted positions (held false) or the held
// ones.
double error(const Traces &t, const double *w, double lambda, double scale, bool held) {
    double sum = 0;
    long long n = 0;
    for (size_t p = 0; p < t.phase.size(); p++) {
        if (t.held[p] != held) continue;
        double d = sigmoid(evalOf(t, p, w), scale) - targetOf(t, p, lambda, scale);
        sum += d * d;
        n++;
    }
    return n ? sum / (double)n : 0;
}

// The scale that fits the hand-set evaluation to the results best: a
// golden-section search.
double fitScale(const Traces &t, const double *w) {
    double a = 50, b = 800, g = (std::sqrt(5.0) - 1) / 2;
    for (int i = 0; i < 40; i++) {
        double c = b - g * (b - a), d = a + g * (b - a);
        if (error(t, w, 1, c, false) < error(t, w, 1, d, false))
            b = d;
        else
            a = c;
    }
    return (a + b) / 2;
}

// The gradient of the fitted positions' error, summed by the threads over
// their share of the positions.
void gradient(const Traces &t, const double *w, double lambda, double scale, int threads, double *grad) {
    std::vector<std::vector<double>> parts(threads, std::vector<double>(PARAMS, 0.0));
    std::vector<long long> counts(threads, 0);
    std::vector<std::thread> workers;
    size_t total = t.phase.size();
    for (int i = 0; i < threads; i++)
        workers.emplace_back([&, i] {
            std::vector<double> &g = parts[i];
            for (size_t p = total * i / threads; p < total * (i + 1) / threads; p++) {
                if (t.held[p]) continue;
                double s = sigmoid(evalOf(t, p, w), scale);
                double d = 2 * (s - targetOf(t, p, lambda, scale)) * s * (1 - s) / scale;
                double rho = t.phase[p];
                for (uint32_t j = t.begin[p]; j < t.begin[p + 1]; j++) {
                    int k = t.index[j];
                    g[2 * k] += d * t.count[j] * rho;
                    g[2 * k + 1] += d * t.count[j] * (1 - rho);
                }
                counts[i]++;
            }
        });
    for (std::thread &w : workers) w.join();
    long long n = 0;
    for (long long c : counts) n += c;
    for (int k = 0; k < PARAMS; k++) {
        grad[k] = 0;
        for (int i = 0; i < threads; i++) grad[k] += parts[i][k];
        grad[k] /= (double)(n ? n : 1);
    }
}

// What each weight is, for the table's comments.
std::string weightName(int k) {
    static const char *kinds[6] = {"king", "queen", "rook", "bishop", "knight", "pawn"};
    auto square = [](int s) { return std::string(1, (char)('a' + (s >> 3))) + (char)('1' + (s & 7)); };
    if (k < W_PLACEMENT) return std::string("material ") + kinds[k - W_MATERIAL];
    if (k < W_MOBILITY)
        return std::string("placement ") + kinds[(k - W_PLACEMENT) / 64] + " " +
               square((k - W_PLACEMENT) % 64);
    if (k < W_DOUBLED_PAWN) return std::string("mobility ") + kinds[1 + k - W_MOBILITY];
    switch (k) {
    case W_DOUBLED_PAWN:
        return "doubled pawn";
    case W_ISOLATED_PAWN:
        return "isolated pawn";
    case W_ROOK_OPEN_FILE:
        return "rook on an open file";
    case W_ROOK_HALF_OPEN_FILE:
        return "rook on a half-open file";
    case W_SHIELD_PAWN:
        return "shield pawn";
    case W_TEMPO:
        return "tempo";
    case W_BISHOP_PAIR:
        return "bishop pair";
    }
    if (k < W_PASSER_ENEMY_KING) return "passed pawn, rank " + std::to_string(k - W_PASSED_PAWN + 1);
    if (k < W_PASSER_OWN_KING)
        return "passer's enemy king step, rank " + std::to_string(k - W_PASSER_ENEMY_KING + 1);
    if (k < W_KING_DANGER) return "passer's own king step, rank " + std::to_string(k - W_PASSER_OWN_KING + 1);
    return "king danger, " + std::to_string(k - W_KING_DANGER) + " attacks";
}

void writeTable(FILE *f, const double *w) {
    fprintf(f, "// The tuned weights of the strong evaluation, {middle game, endgame} in\n"
               "// the order of eval.h's StrongWeightIndex, written by zarn-tune (see\n"
               "// docs/learning.md).\n");
    for (int k = 0; k < STRONG_WEIGHT_COUNT; k++)
        fprintf(f, "{%d, %d}, // %s\n", (int)std::lround(w[2 * k]), (int)std::lround(w[2 * k + 1]),
                weightName(k).c_str());
}

bool parseOptions(int argc, char **argv, Options &o) {
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a.rfind("--", 0) != 0) {
            o.inputs.push_back(a);
            continue;
        }
        if (i + 1 >= argc) return false;
        const char *v = argv[++i];
        if (a == "--threads")
            o.threads = atoi(v);
        else if (a == "--iterations")
            o.iterations = atoi(v);
        else if (a == "--lambda")
            o.lambda = atof(v);
        else if (a == "--rate")
            o.rate = atof(v);
        else if (a == "--reg")
            o.reg = atof(v);
        else if (a == "--out")
            o.out = v;
        else if (a == "--limit")
            o.limit = atoll(v);
        else
            return false;
    }
    return !o.inputs.empty() && o.threads >= 1 && o.iterations >= 0 && o.lambda >= 0 && o.lambda <= 1;
}

} // namespace

int main(int argc, char **argv) {
    Options o;
    if (!parseOptions(argc, argv, o)) {
        fprintf(
            stderr,
            "usage: zarn-tune [--threads N] [--iterations N] [--lambda L] [--rate R] [--reg R] [--out FILE] "
            "[--limit N] DATA...\n");
        return 2;
    }
    resetEngineState();
    reportFenError = nullptr;
    Traces t;
    int worst;
    if (!loadTraces(o, t, &worst)) return 1;
    fprintf(stderr, "%zu positions, %zu terms; the linear model within %d cp of the evaluation\n",
            t.phase.size(), t.index.size(), worst);
    std::vector<double> w(PARAMS), hand(PARAMS);
    for (int k = 0; k < STRONG_WEIGHT_COUNT; k++) {
        hand[2 * k] = strongWeights(0)[k].middle;
        hand[2 * k + 1] = strongWeights(0)[k].end;
    }
    w = hand;
    double scale = fitScale(t, w.data());
    fprintf(stderr, "scale %.1f cp\n", scale);
    double fitBefore = error(t, w.data(), o.lambda, scale, false),
           heldBefore = error(t, w.data(), o.lambda, scale, true);
    fprintf(stderr, "hand-set: error %.6f (fit) %.6f (held out)\n", fitBefore, heldBefore);
    std::vector<double> grad(PARAMS), m(PARAMS, 0.0), v(PARAMS, 0.0);
    const double beta1 = 0.9, beta2 = 0.999;
    for (int it = 1; it <= o.iterations; it++) {
        gradient(t, w.data(), o.lambda, scale, o.threads, grad.data());
        for (int k = 0; k < PARAMS; k++) grad[k] += o.reg * (w[k] - hand[k]);
        for (int k = 0; k < PARAMS; k++) {
            m[k] = beta1 * m[k] + (1 - beta1) * grad[k];
            v[k] = beta2 * v[k] + (1 - beta2) * grad[k] * grad[k];
            double mh = m[k] / (1 - std::pow(beta1, it)), vh = v[k] / (1 - std::pow(beta2, it));
            w[k] -= o.rate * mh / (std::sqrt(vh) + 1e-12);
        }
        if (it % 50 == 0 || it == o.iterations)
            fprintf(stderr, "step %d: error %.6f (fit) %.6f (held out)\n", it,
                    error(t, w.data(), o.lambda, scale, false), error(t, w.data(), o.lambda, scale, true));
    }
    for (int k = 0; k < PARAMS; k++) w[k] = std::round(w[k]);
    fprintf(stderr, "tuned (rounded): error %.6f (fit) %.6f (held out)\n",
            error(t, w.data(), o.lambda, scale, false), error(t, w.data(), o.lambda, scale, true));
    FILE *out = o.out.empty() ? stdout : fopen(o.out.c_str(), "w");
    if (!out) {
        fprintf(stderr, "zarn-tune: cannot write %s\n", o.out.c_str());
        return 1;
    }
    writeTable(out, w.data());
    if (out != stdout) fclose(out);
    return 0;
}
