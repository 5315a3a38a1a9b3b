// The program's own least-squares adjustment of a cave network. Each leg's
// readings are observations with the instrument's standard deviations: the
// tape's length, the compass's heading and the depth gauge's change of depth
// (two gauge readings); a join says two stations are one point and a fixed
// point where a station is, both with a standard deviation of a millimetre.
// The nonlinear observation equations are linearised and iterated
// (Gauss-Newton) from the legs laid end to end; each step's normal equations
// are solved by a sparse Cholesky factorisation (Eigen's, header-only; the
// normal matrix of a cave is a few junction blocks along long chains, so the
// simplicial factor has little fill). The result has every station's position
// and standard deviations, and every reading's residual, redundancy and
// standardised residual (w-test). Pure: no Survex, no files, no Qt.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "caveresult.h"
#include "instrumentaccuracy.h"

namespace quavin::cave {

struct AdjustmentInput {
    // A leg as measured, from its from-station to its to-station (east, north,
    // up in metres, calibration and declination applied). Its readings are the
    // vector's length, heading and change of height.
    struct Leg {
        std::size_t from = 0;
        std::size_t to = 0;
        Position measured;
    };
    // "a is b": one point of the cave.
    struct Join {
        std::size_t a = 0;
        std::size_t b = 0;
    };
    struct Fix {
        std::size_t station = 0;
        Position at;
    };
    // How a leg is observed: by its readings (length, heading, change of
    // depth: the rigorous model, the default), or as cavern observes a diving
    // leg, its vector's three components with cavern's variances and no
    // covariances (to compare with cavern; nothing is then tested).
    enum class Model { Readings, CavernVectors };
    Model model = Model::Readings;
    std::size_t stations = 0;
    std::vector<Leg> legs;
    std::vector<Join> joins;
    std::vector<Fix> fixes;
    InstrumentAccuracy accuracy = kInstrumentAccuracy;
};

// One reading the adjustment tested. A join's three components are tested
// together (their statistic turned into the standard normal figure of the
// same probability).
enum class ReadingKind { Length, Heading, Depth, Join };

struct ReadingTest {
    ReadingKind kind = ReadingKind::Length;
    std::size_t item = 0;      // the leg's index, or the join's
    double residual = 0.0;     // adjusted minus read: metres, or degrees for a heading
    double redundancy = 0.0;   // 0 (nothing checks it) .. 1 (checked by everything else)
    double w = 0.0;            // standardised residual, signed (a join: the size only)
    double probability = 1.0;  // of a residual this large or larger on good readings
};

struct Adjustment {
    std::vector<Position> positions;
    std::vector<Position> deviations;   // one standard deviation of each coordinate, metres
    std::vector<ReadingTest> readings;  // the legs' (length, heading, depth) then the joins'
    int iterations = 0;
    bool converged = false;
    std::size_t redundancy = 0;    // readings less unknowns: the independent loops' checks
    double unitVariance = 0.0;     // sum of squared standardised residuals / redundancy
    double weightedSquares = 0.0;  // sum of (residual / standard deviation)^2, every observation
    // Legs whose heading was not read as a heading because they run almost
    // vertically: their plan vector is an observation of the tape's accuracy.
    std::size_t steepLegs = 0;
};

struct AdjustmentOptions {
    int maxIterations = 20;
    double convergedMetres = 1e-5;  // largest correction of the last step
    bool testReadings = true;       // redundancies and w-tests (needs the inverse's pattern)
    // Readings whose standard deviation is multiplied by this (freed): an
    // item per reading, as ReadingTest names them.
    std::vector<std::pair<ReadingKind, std::size_t>> freed = {};
};

// Adjusts the network. Stations no leg, join or fix reaches keep position 0.
// Each part of the network tied to no fix hangs from its lowest-numbered
// station at the origin. Throws std::invalid_argument for an index out of range.
Adjustment adjustNetwork(const AdjustmentInput& input, const AdjustmentOptions& options = {});

// The reading `item` of kind `kind` as the adjustment reads it: metres, or
// degrees for a heading (0 for a join: two stations one point).
double readingValue(const AdjustmentInput& input, ReadingKind kind, std::size_t item);

// Blunders found reading by reading. A reading is suspect when its
// standardised residual is beyond what so many tests allow on good data
// (family-wise chance `alpha`, shared out among the readings tested); the
// worst is re-solved with that reading freed to estimate its error. Readings
// the network cannot tell apart (lengths or depths along one traverse whose
// w are all but equal) are one suspect.
struct BlunderSuspect {
    ReadingKind kind = ReadingKind::Length;
    std::vector<std::size_t> items;  // the leg (or legs, one traverse) or the join
    double w = 0.0;
    // What the freed re-solution says the reading should have been, less what
    // was read: metres or degrees; a join's distance between its two stations.
    double error = 0.0;
    // A join: where the survey puts its stations freed, and the station
    // nearest to where the first (index 0) or second (1) would then stand.
    std::size_t movedSide = 0;
    std::size_t nearest = 0;
    double nearestDistance = 0.0;
};

struct BlunderReport {
    double threshold = 0.0;  // |w| beyond it is suspect
    std::size_t tested = 0;
    std::vector<BlunderSuspect> suspects;  // worst first; at most kSuspectsReported
};

inline constexpr double kFamilyAlpha = 0.05;
inline constexpr std::size_t kSuspectsReported = 3;

BlunderReport findBlunders(const AdjustmentInput& input, const Adjustment& adjustment,
                           double alpha = kFamilyAlpha);

// The |w| that one reading of `tests` passes on good data with chance
// 1 - alpha / tests (two-sided standard normal).
double criticalW(std::size_t tests, double alpha = kFamilyAlpha);

}  // namespace quavin::cave
