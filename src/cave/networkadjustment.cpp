#include "networkadjustment.h"

#include <Eigen/Dense>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>
#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <limits>
#include <numbers>
#include <numeric>
#include <stdexcept>

#include "disjointsets.h"

namespace quavin::cave {
namespace {

constexpr double kDegree = std::numbers::pi / 180.0;
// Joins and fixes: a millimetre, far below any reading's error, so that the
// positions are those of an exact tie (to well under a millimetre).
constexpr double kTieSd = 0.001;
// A freed reading's standard deviation is this many times its own.
constexpr double kFreedFactor = 1e4;

using Vector3 = std::array<double, 3>;
using SparseMatrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;
using Solver = Eigen::SimplicialLDLT<SparseMatrix, Eigen::Lower, Eigen::AMDOrdering<int>>;

Vector3 vec(const Position& p) {
    return {p.east, p.north, p.up};
}

double wrapAngle(double a) {
    return std::remainder(a, 2.0 * std::numbers::pi);
}

// One observation: a leg's reading, or one component of a join or a fix.
struct Observation {
    ReadingKind kind = ReadingKind::Length;
    std::size_t item = 0;
    int component = -1;  // 0..2 for a join's, a fix's or a steep leg's plan components
    bool fix = false;
    double value = 0.0;  // metres or radians
    double sd = 1.0;
    std::size_t tie = SIZE_MAX;  // its leg's or join's pair of stations (none for a fix)
};

// Two stations a leg or a join ties, low < high, and where their block's
// columns start in the normal matrix's values.
struct Tie {
    std::size_t low = 0;
    std::size_t high = 0;
    std::array<int, 3> offset{};
};

// The observation's value at positions x and its gradient: up to six
// (unknown, coefficient) pairs, the from-station's three then the to-station's.
struct Linear {
    double value = 0.0;
    std::array<double, 6> gradient{};  // d/d(from e,n,u), d/d(to e,n,u)
};

class Network {
public:
    Network(const AdjustmentInput& input, const AdjustmentOptions& options)
        : input_(input), options_(options) {
        validate();
        buildObservations();
        buildPattern();
    }

    Adjustment run() {
        Adjustment result;
        x_ = startingPositions();
        Eigen::VectorXd rhs(static_cast<Eigen::Index>(3 * input_.stations));
        for (result.iterations = 1; result.iterations <= options_.maxIterations;
             ++result.iterations) {
            assemble(rhs);
            if (result.iterations == 1) solver_.analyzePattern(normal_);
            solver_.factorize(normal_);
            if (solver_.info() != Eigen::Success) break;
            const Eigen::VectorXd dx = solver_.solve(rhs);
            double largest = 0.0;
            for (Eigen::Index i = 0; i < dx.size(); ++i) {
                x_[static_cast<std::size_t>(i)] += dx[i];
                largest = std::max(largest, std::abs(dx[i]));
            }
            if (largest < options_.convergedMetres) {
                result.converged = true;
                break;
            }
        }
        result.iterations = std::min(result.iterations, options_.maxIterations);
        result.positions.resize(input_.stations);
        for (std::size_t s = 0; s < input_.stations; ++s) {
            result.positions[s] = {x_[3 * s], x_[3 * s + 1], x_[3 * s + 2]};
        }
        result.steepLegs = steepLegs_;
        for (const Observation& o : observations_) {
            const double left = misfit(o, linearise(o).value) / o.sd;
            result.weightedSquares += left * left;
        }
        std::size_t unknowns = 0;
        for (const bool used : used_) unknowns += used ? 3 : 0;
        result.redundancy = observations_.size() > unknowns ? observations_.size() - unknowns : 0;
        if (options_.testReadings && solver_.info() == Eigen::Success) {
            assemble(rhs);  // the factor at the solution
            solver_.factorize(normal_);
            selectedInverse();
            testReadings(result);
        }
        return result;
    }

private:
    void validate() const {
        const auto check = [&](std::size_t s) {
            if (s >= input_.stations) throw std::invalid_argument("station index out of range");
        };
        for (const auto& leg : input_.legs) {
            check(leg.from);
            check(leg.to);
            const Vector3 m = vec(leg.measured);
            for (const double c : m) {
                if (!std::isfinite(c)) throw std::invalid_argument("a leg is not finite");
            }
        }
        for (const auto& join : input_.joins) {
            check(join.a);
            check(join.b);
        }
        for (const auto& fix : input_.fixes) check(fix.station);
    }

    double freedFactor(ReadingKind kind, std::size_t item) const {
        for (const auto& [k, i] : options_.freed) {
            if (k == kind && i == item) return kFreedFactor;
        }
        return 1.0;
    }

    // A diving leg as cavern observes it: east, north and up with the
    // variances cavern gives them (its covariances left out, as Debian's
    // cavern leaves them out).
    void addCavernVector(std::size_t l, const Position& m, double length, double plan) {
        const InstrumentAccuracy& a = input_.accuracy;
        const double varLength = a.tape * a.tape;
        const double varDepth = a.depth * a.depth;
        const double varCompass = std::pow(a.compassDegrees * kDegree, 2);
        double ve = 1e-12, vn = 1e-12;
        if (plan > 0.0) {
            const double sinB = m.east / plan, cosB = m.north / plan;
            const double f = varLength * length * length + 2.0 * varDepth * plan * plan;
            ve = sinB * sinB * f / (plan * plan) + varCompass * m.north * m.north;
            vn = cosB * cosB * f / (plan * plan) + varCompass * m.east * m.east;
        }
        const double vu = 2.0 * varDepth;
        observations_.push_back({ReadingKind::Heading, l, 0, false, m.east, std::sqrt(ve)});
        observations_.push_back({ReadingKind::Heading, l, 1, false, m.north, std::sqrt(vn)});
        observations_.push_back({ReadingKind::Depth, l, 2, false, m.up, std::sqrt(vu)});
    }

    // The observations from `first` on tie stations a and b.
    void addTie(std::size_t first, std::size_t a, std::size_t b) {
        for (std::size_t k = first; k < observations_.size(); ++k)
            observations_[k].tie = ties_.size();
        ties_.push_back({std::min(a, b), std::max(a, b), {}});
    }

    void buildObservations() {
        const InstrumentAccuracy& a = input_.accuracy;
        used_.assign(input_.stations, false);
        for (std::size_t l = 0; l < input_.legs.size(); ++l) {
            const auto& leg = input_.legs[l];
            if (leg.from == leg.to) continue;
            used_[leg.from] = used_[leg.to] = true;
            const std::size_t first = observations_.size();
            const Position& m = leg.measured;
            const double length = std::hypot(m.east, m.north, m.up);
            const double plan = std::hypot(m.east, m.north);
            if (input_.model == AdjustmentInput::Model::CavernVectors) {
                addCavernVector(l, m, length, plan);
                addTie(first, leg.from, leg.to);
                continue;
            }
            observations_.push_back({ReadingKind::Length, l, -1, false, length,
                                     a.tape * freedFactor(ReadingKind::Length, l)});
            if (plan > 10.0 * a.tape) {
                observations_.push_back(
                    {ReadingKind::Heading, l, -1, false, std::atan2(m.east, m.north),
                     a.compassDegrees * kDegree * freedFactor(ReadingKind::Heading, l)});
            } else {
                // Almost vertical: no heading to speak of, the plan vector as read.
                ++steepLegs_;
                const double sd = (a.tape + plan + length * a.compassDegrees * kDegree) *
                                  freedFactor(ReadingKind::Heading, l);
                observations_.push_back({ReadingKind::Heading, l, 0, false, m.east, sd});
                observations_.push_back({ReadingKind::Heading, l, 1, false, m.north, sd});
            }
            observations_.push_back(
                {ReadingKind::Depth, l, -1, false, m.up,
                 std::sqrt(2.0) * a.depth * freedFactor(ReadingKind::Depth, l)});
            addTie(first, leg.from, leg.to);
        }
        for (std::size_t j = 0; j < input_.joins.size(); ++j) {
            const auto& join = input_.joins[j];
            if (join.a == join.b) continue;
            used_[join.a] = used_[join.b] = true;
            const std::size_t first = observations_.size();
            for (int c = 0; c < 3; ++c) {
                observations_.push_back({ReadingKind::Join, j, c, false, 0.0,
                                         kTieSd * freedFactor(ReadingKind::Join, j)});
            }
            addTie(first, join.a, join.b);
        }
        // Every part of the network needs a fix: its own, else a station at the origin.
        DisjointSets parts(input_.stations);
        for (const auto& leg : input_.legs) parts.unite(leg.from, leg.to);
        for (const auto& join : input_.joins) parts.unite(join.a, join.b);
        std::vector<bool> fixed(input_.stations, false);
        fixes_ = input_.fixes;
        for (const auto& fix : fixes_) {
            used_[fix.station] = true;
            fixed[parts.find(fix.station)] = true;
        }
        for (std::size_t s = 0; s < input_.stations; ++s) {
            if (!used_[s] || fixed[parts.find(s)]) continue;
            fixed[parts.find(s)] = true;
            fixes_.push_back({s, Position{}});
        }
        for (std::size_t f = 0; f < fixes_.size(); ++f) {
            const Vector3 at = vec(fixes_[f].at);
            for (int c = 0; c < 3; ++c) {
                observations_.push_back(
                    {ReadingKind::Join, f, c, true, at[static_cast<std::size_t>(c)], kTieSd});
            }
        }
    }

    // The two stations an observation ties (a fix: the station twice, only `to` used).
    std::pair<std::size_t, std::size_t> ends(const Observation& o) const {
        if (o.fix) return {fixes_[o.item].station, fixes_[o.item].station};
        if (o.kind == ReadingKind::Join) return {input_.joins[o.item].a, input_.joins[o.item].b};
        return {input_.legs[o.item].from, input_.legs[o.item].to};
    }

    Linear linearise(const Observation& o) const {
        Linear lin;
        const auto [from, to] = ends(o);
        const auto at = [&](std::size_t s, int c) {
            return x_[3 * s + static_cast<std::size_t>(c)];
        };
        if (o.fix) {
            lin.value = at(to, o.component);
            lin.gradient[static_cast<std::size_t>(3 + o.component)] = 1.0;
            return lin;
        }
        const Vector3 d{at(to, 0) - at(from, 0), at(to, 1) - at(from, 1), at(to, 2) - at(from, 2)};
        const auto both = [&](int c, double g) {
            lin.gradient[static_cast<std::size_t>(c)] = -g;
            lin.gradient[static_cast<std::size_t>(3 + c)] = g;
        };
        if (o.component >= 0) {  // a join's, or a steep leg's plan component
            lin.value = d[static_cast<std::size_t>(o.component)];
            both(o.component, 1.0);
            return lin;
        }
        switch (o.kind) {
            case ReadingKind::Length: {
                double length = std::hypot(d[0], d[1], d[2]);
                Vector3 unit = d;
                if (length < 1e-9) {
                    unit = vec(input_.legs[o.item].measured);
                    length = std::max(1e-9, std::hypot(unit[0], unit[1], unit[2]));
                    lin.value = 0.0;
                } else {
                    lin.value = length;
                }
                for (int c = 0; c < 3; ++c) both(c, unit[static_cast<std::size_t>(c)] / length);
                break;
            }
            case ReadingKind::Heading: {
                double e = d[0], n = d[1];
                if (std::hypot(e, n) < 1e-9) {
                    e = input_.legs[o.item].measured.east;
                    n = input_.legs[o.item].measured.north;
                }
                const double h2 = std::max(1e-18, e * e + n * n);
                lin.value = std::atan2(e, n);
                both(0, n / h2);
                both(1, -e / h2);
                break;
            }
            case ReadingKind::Depth:
            case ReadingKind::Join:
                lin.value = d[2];
                both(2, 1.0);
                break;
        }
        return lin;
    }

    // What is left once the observation is computed from x: read minus computed.
    double misfit(const Observation& o, double computed) const {
        const double m = o.value - computed;
        return o.kind == ReadingKind::Heading && o.component < 0 ? wrapAngle(m) : m;
    }

    // The normal matrix's lower triangle: a 3 x 3 block per station on the
    // diagonal and one per pair of stations a leg or join ties. Built once;
    // each step only rewrites its values. In each column the diagonal
    // block's rows come first and another station's three rows follow each
    // other, so a tie keeps one offset per column.
    void buildPattern() {
        const auto n = static_cast<Eigen::Index>(3 * input_.stations);
        std::vector<Eigen::Triplet<double, int>> entries;
        entries.reserve(6 * input_.stations + 9 * ties_.size());
        const auto addBlock = [&](std::size_t i, std::size_t j) {
            for (int a = 0; a < 3; ++a) {
                for (int b = 0; b < 3; ++b) {
                    if (i == j && b > a) continue;
                    entries.emplace_back(static_cast<int>(3 * i) + a, static_cast<int>(3 * j) + b,
                                         0.0);
                }
            }
        };
        for (std::size_t s = 0; s < input_.stations; ++s) addBlock(s, s);
        for (const Tie& tie : ties_) addBlock(tie.high, tie.low);
        normal_.resize(n, n);
        normal_.setFromTriplets(entries.begin(), entries.end());
        normal_.makeCompressed();
        const int* outer = normal_.outerIndexPtr();
        const int* inner = normal_.innerIndexPtr();
        for (Tie& tie : ties_) {
            for (std::size_t b = 0; b < 3; ++b) {
                const auto column = static_cast<int>(3 * tie.low + b);
                const int row = static_cast<int>(3 * tie.high);
                const int* at =
                    std::lower_bound(inner + outer[column], inner + outer[column + 1], row);
                tie.offset[b] = static_cast<int>(at - inner);
            }
        }
    }

    // The normal matrix's entry (r, c), r >= c, of a tie (or a station's own block).
    double& entry(std::size_t r, std::size_t c, const Tie* tie) {
        double* values = normal_.valuePtr();
        if (r / 3 == c / 3) {
            return values[static_cast<std::size_t>(normal_.outerIndexPtr()[c]) + (r - c)];
        }
        return values[static_cast<std::size_t>(tie->offset[c % 3]) + r % 3];
    }

    void assemble(Eigen::VectorXd& rhs) {
        std::fill(normal_.valuePtr(), normal_.valuePtr() + normal_.nonZeros(), 0.0);
        rhs.setZero();
        // A station no observation reaches keeps itself: 1 on its diagonal.
        for (std::size_t s = 0; s < input_.stations; ++s) {
            if (used_[s]) continue;
            for (std::size_t c = 0; c < 3; ++c) entry(3 * s + c, 3 * s + c, nullptr) = 1.0;
        }
        for (const Observation& o : observations_) {
            const Linear lin = linearise(o);
            const double weight = 1.0 / (o.sd * o.sd);
            const double left = misfit(o, lin.value);
            const auto [from, to] = ends(o);
            const std::array<std::size_t, 2> station{from, to};
            const Tie* tie = o.tie < ties_.size() ? &ties_[o.tie] : nullptr;
            // A fix's gradient is on its `to` half only.
            for (std::size_t p = 0; p < 6; ++p) {
                const double gp = lin.gradient[p];
                if (gp == 0.0) continue;
                const std::size_t r = 3 * station[p / 3] + p % 3;
                rhs[static_cast<Eigen::Index>(r)] += weight * gp * left;
                for (std::size_t q = 0; q < 6; ++q) {
                    const double gq = lin.gradient[q];
                    const std::size_t c = 3 * station[q / 3] + q % 3;
                    if (gq == 0.0 || r < c) continue;
                    entry(r, c, tie) += weight * gp * gq;
                }
            }
        }
    }

    // The legs laid end to end from each part's fix (or its first station at the origin).
    std::vector<double> startingPositions() const {
        std::vector<double> x(3 * input_.stations, 0.0);
        std::vector<std::vector<std::pair<std::size_t, Vector3>>> next(input_.stations);
        for (const auto& leg : input_.legs) {
            const Vector3 m = vec(leg.measured);
            next[leg.from].push_back({leg.to, m});
            next[leg.to].push_back({leg.from, {-m[0], -m[1], -m[2]}});
        }
        for (const auto& join : input_.joins) {
            next[join.a].push_back({join.b, {0, 0, 0}});
            next[join.b].push_back({join.a, {0, 0, 0}});
        }
        std::vector<bool> seen(input_.stations, false);
        std::deque<std::size_t> queue;
        for (const auto& fix : fixes_) {
            if (seen[fix.station]) continue;
            seen[fix.station] = true;
            const Vector3 at = vec(fix.at);
            for (std::size_t c = 0; c < 3; ++c) x[3 * fix.station + c] = at[c];
            queue.push_back(fix.station);
            while (!queue.empty()) {
                const std::size_t s = queue.front();
                queue.pop_front();
                for (const auto& [t, d] : next[s]) {
                    if (seen[t]) continue;
                    seen[t] = true;
                    for (std::size_t c = 0; c < 3; ++c) x[3 * t + c] = x[3 * s + c] + d[c];
                    queue.push_back(t);
                }
            }
        }
        return x;
    }

    // The entries of the inverse of the normal matrix on the pattern of its
    // factor (Takahashi's recurrence, column by column from the last): every
    // pair of unknowns one observation ties is among them.
    void selectedInverse() {
        const SparseMatrix& l = solver_.matrixL().nestedExpression();
        const Eigen::VectorXd& d = solver_.vectorD();
        const int* outer = l.outerIndexPtr();
        const int* inner = l.innerIndexPtr();
        const double* value = l.valuePtr();
        const auto n = static_cast<int>(l.cols());
        inverse_.assign(static_cast<std::size_t>(l.nonZeros()), 0.0);
        inverseDiagonal_.assign(static_cast<std::size_t>(n), 0.0);
        for (int j = n - 1; j >= 0; --j) {
            const int begin = outer[j], end = outer[j + 1];
            for (int q = begin; q < end; ++q) {
                const int i = inner[q];
                double sum = 0.0;
                for (int t = begin; t < end; ++t) sum += value[t] * inverseAt(i, inner[t]);
                inverse_[static_cast<std::size_t>(q)] = -sum;
            }
            double sum = 0.0;
            for (int t = begin; t < end; ++t)
                sum += value[t] * inverse_[static_cast<std::size_t>(t)];
            inverseDiagonal_[static_cast<std::size_t>(j)] = 1.0 / d[j] - sum;
        }
        permutation_ = solver_.permutationP().indices();
    }

    // An entry of the inverse, in the factor's (permuted) numbering.
    double inverseAt(int r, int c) const {
        if (r == c) return inverseDiagonal_[static_cast<std::size_t>(r)];
        if (r < c) std::swap(r, c);
        const SparseMatrix& l = solver_.matrixL().nestedExpression();
        const int* begin = l.innerIndexPtr() + l.outerIndexPtr()[c];
        const int* end = l.innerIndexPtr() + l.outerIndexPtr()[c + 1];
        const int* at = std::lower_bound(begin, end, r);
        if (at == end || *at != r) return 0.0;  // not reached: outside the pattern
        return inverse_[static_cast<std::size_t>(at - l.innerIndexPtr())];
    }

    // Covariance of two unknowns in the stations' numbering (3 * station + c).
    double covariance(std::size_t u, std::size_t v) const {
        return inverseAt(permutation_[static_cast<Eigen::Index>(u)],
                         permutation_[static_cast<Eigen::Index>(v)]);
    }

    // g' Q g over the unknowns of an observation's two stations.
    double propagated(const std::array<double, 6>& g, std::size_t from, std::size_t to,
                      const std::array<double, 6>& h) const {
        const std::array<std::size_t, 2> station{from, to};
        double sum = 0.0;
        for (std::size_t p = 0; p < 6; ++p) {
            if (g[p] == 0.0) continue;
            for (std::size_t q = 0; q < 6; ++q) {
                if (h[q] == 0.0) continue;
                sum += g[p] * h[q] *
                       covariance(3 * station[p / 3] + p % 3, 3 * station[q / 3] + q % 3);
            }
        }
        return sum;
    }

    void testReadings(Adjustment& result) const {
        result.deviations.resize(input_.stations);
        for (std::size_t s = 0; s < input_.stations; ++s) {
            const auto sd = [&](std::size_t c) {
                return std::sqrt(std::max(0.0, covariance(3 * s + c, 3 * s + c)));
            };
            result.deviations[s] = used_[s] ? Position{sd(0), sd(1), sd(2)} : Position{};
        }
        double squares = 0.0;
        for (std::size_t k = 0; k < observations_.size(); ++k) {
            const Observation& o = observations_[k];
            if (o.fix || o.kind == ReadingKind::Join || o.component >= 0) continue;
            const Linear lin = linearise(o);
            const auto [from, to] = ends(o);
            const double v = -misfit(o, lin.value);  // adjusted minus read
            const double variance = o.sd * o.sd;
            const double r = std::clamp(
                1.0 - propagated(lin.gradient, from, to, lin.gradient) / variance, 0.0, 1.0);
            ReadingTest test;
            test.kind = o.kind;
            test.item = o.item;
            test.residual = o.kind == ReadingKind::Heading ? v / kDegree : v;
            test.redundancy = r;
            test.w = r > 1e-9 ? v / (o.sd * std::sqrt(r)) : 0.0;
            test.probability = std::erfc(std::abs(test.w) / std::numbers::sqrt2);
            squares += v * v / variance;
            result.readings.push_back(test);
        }
        // A join's three components together.
        for (std::size_t j = 0; j < input_.joins.size(); ++j) {
            const auto& join = input_.joins[j];
            if (join.a == join.b) continue;
            Eigen::Matrix3d q;
            Eigen::Vector3d v;
            const double variance = std::pow(kTieSd * freedFactor(ReadingKind::Join, j), 2);
            for (std::size_t c = 0; c < 3; ++c) {
                v[static_cast<Eigen::Index>(c)] = x_[3 * join.b + c] - x_[3 * join.a + c];
                for (std::size_t e = 0; e < 3; ++e) {
                    const double adjusted = covariance(3 * join.a + c, 3 * join.a + e) +
                                            covariance(3 * join.b + c, 3 * join.b + e) -
                                            covariance(3 * join.a + c, 3 * join.b + e) -
                                            covariance(3 * join.b + c, 3 * join.a + e);
                    q(static_cast<Eigen::Index>(c), static_cast<Eigen::Index>(e)) =
                        (c == e ? variance : 0.0) - adjusted;
                }
            }
            squares += v.squaredNorm() / variance;
            ReadingTest test;
            test.kind = ReadingKind::Join;
            test.item = j;
            test.residual = v.norm();
            test.redundancy = std::clamp(q.trace() / (3.0 * variance), 0.0, 1.0);
            // Components the network does not check (no loop through the join) are left out.
            const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> eigen(q);
            double statistic = 0.0;
            int freedom = 0;
            for (Eigen::Index c = 0; c < 3; ++c) {
                const double lambda = eigen.eigenvalues()[c];
                if (lambda <= 1e-9 * variance) continue;
                const double along = eigen.eigenvectors().col(c).dot(v);
                statistic += along * along / lambda;
                ++freedom;
            }
            const double logP = logChiSquareTail(statistic, freedom);
            test.probability = std::exp(logP);
            test.w = normalForLog(logP);
            result.readings.push_back(test);
        }
        result.unitVariance =
            result.redundancy > 0 ? squares / static_cast<double>(result.redundancy) : 0.0;
    }

public:
    // log of erfc(z), z >= 0, without underflow far out in the tail.
    static double logErfc(double z) {
        if (z < 5.0) return std::log(std::erfc(z));
        const double z2 = z * z;
        return -z2 - std::log(z * std::sqrt(std::numbers::pi)) +
               std::log1p(-1.0 / (2.0 * z2) + 3.0 / (4.0 * z2 * z2));
    }

    // log of the chance of a chi-square of `freedom` (1 to 3) degrees at least `x`.
    static double logChiSquareTail(double x, int freedom) {
        if (freedom <= 0 || x <= 0.0) return 0.0;
        const double s = std::sqrt(x);
        switch (freedom) {
            case 1:
                return logErfc(s / std::numbers::sqrt2);
            case 2:
                return -x / 2.0;
            default: {
                const double a = logErfc(s / std::numbers::sqrt2);
                const double b = std::log(std::sqrt(2.0 / std::numbers::pi) * s) - x / 2.0;
                const double high = std::max(a, b);
                return high + std::log(std::exp(a - high) + std::exp(b - high));
            }
        }
    }

    // The |w| of a standard normal reading whose two-sided chance has this log.
    static double normalForLog(double logP) {
        if (logP >= 0.0) return 0.0;
        double low = 0.0, high = 1000.0;
        for (int i = 0; i < 200; ++i) {
            const double mid = (low + high) / 2.0;
            (logErfc(mid / std::numbers::sqrt2) > logP ? low : high) = mid;
        }
        return (low + high) / 2.0;
    }

private:
    const AdjustmentInput& input_;
    const AdjustmentOptions& options_;
    std::vector<Observation> observations_;
    std::vector<AdjustmentInput::Fix> fixes_;
    std::vector<bool> used_;
    std::size_t steepLegs_ = 0;
    std::vector<double> x_;
    SparseMatrix normal_;
    std::vector<Tie> ties_;
    Solver solver_;
    std::vector<double> inverse_;
    std::vector<double> inverseDiagonal_;
    Eigen::VectorXi permutation_;
};

// Each leg's traverse: legs meeting at a point (joined stations together)
// where nothing else meets and nothing is fixed are one traverse.
std::vector<std::size_t> traverses(const AdjustmentInput& input) {
    DisjointSets points(input.stations);
    for (const auto& join : input.joins) points.unite(join.a, join.b);
    std::vector<std::vector<std::size_t>> legsAt(input.stations);
    std::vector<bool> fixed(input.stations, false);
    for (const auto& fix : input.fixes) fixed[points.find(fix.station)] = true;
    for (std::size_t l = 0; l < input.legs.size(); ++l) {
        legsAt[points.find(input.legs[l].from)].push_back(l);
        legsAt[points.find(input.legs[l].to)].push_back(l);
    }
    DisjointSets legs(input.legs.size());
    for (std::size_t p = 0; p < input.stations; ++p) {
        if (legsAt[p].size() == 2 && !fixed[p]) legs.unite(legsAt[p][0], legsAt[p][1]);
    }
    std::vector<std::size_t> traverse(input.legs.size());
    for (std::size_t l = 0; l < traverse.size(); ++l) traverse[l] = legs.find(l);
    return traverse;
}

// Candidates looked at before the suspects are ranked.
constexpr std::size_t kCandidates = 8;
// Readings of one traverse whose |w| are within this ratio are one suspect.
constexpr double kAlike = 0.98;
// A join within this ratio of the worst |w| is re-solved freed to see where it lands.
constexpr double kJoinRival = 0.85;
// A freed join lands on a station this near (metres).
constexpr double kJoinLandsMetres = 1.0;

double adjustedValue(const AdjustmentInput& input, const Adjustment& adjustment, ReadingKind kind,
                     std::size_t item) {
    if (kind == ReadingKind::Join) {
        const Position& a = adjustment.positions[input.joins[item].a];
        const Position& b = adjustment.positions[input.joins[item].b];
        return std::hypot(b.east - a.east, b.north - a.north, b.up - a.up);
    }
    const auto& leg = input.legs[item];
    const Position& a = adjustment.positions[leg.from];
    const Position& b = adjustment.positions[leg.to];
    const Position d{b.east - a.east, b.north - a.north, b.up - a.up};
    switch (kind) {
        case ReadingKind::Length:
            return std::hypot(d.east, d.north, d.up);
        case ReadingKind::Heading:
            return std::atan2(d.east, d.north) / kDegree;
        default:
            return d.up;
    }
}

// The station nearest to `at` other than those standing within a centimetre
// of `self` (the station and what is joined to it) and `other`.
std::pair<std::size_t, double> nearestStation(const Adjustment& adjustment, const Position& at,
                                              std::size_t other) {
    std::size_t best = other;
    double distance = std::numeric_limits<double>::infinity();
    for (std::size_t s = 0; s < adjustment.positions.size(); ++s) {
        const Position& p = adjustment.positions[s];
        const double d = std::hypot(p.east - at.east, p.north - at.north, p.up - at.up);
        if (s == other || d < 0.01) continue;
        if (d < distance) {
            distance = d;
            best = s;
        }
    }
    return {best, distance};
}

// Re-solves with the suspect freed: what the rest of the network says of it.
// Of readings the network cannot tell apart, any one alone explains the
// whole error: the first is freed (freeing them all would leave their share
// to the lengths alone).
void estimateError(const AdjustmentInput& input, BlunderSuspect& suspect) {
    AdjustmentOptions options;
    options.testReadings = false;
    options.freed.push_back({suspect.kind, suspect.items.front()});
    const Adjustment freed = adjustNetwork(input, options);
    const std::size_t item = suspect.items.front();
    if (suspect.kind == ReadingKind::Join) {
        const auto& join = input.joins[item];
        suspect.error = adjustedValue(input, freed, ReadingKind::Join, item);
        const auto [nearA, distanceA] = nearestStation(freed, freed.positions[join.a], join.a);
        const auto [nearB, distanceB] = nearestStation(freed, freed.positions[join.b], join.b);
        const bool second = distanceB < distanceA;
        suspect.movedSide = second ? 1 : 0;
        suspect.nearest = second ? nearB : nearA;
        suspect.nearestDistance = second ? distanceB : distanceA;
        return;
    }
    double error =
        readingValue(input, suspect.kind, item) - adjustedValue(input, freed, suspect.kind, item);
    if (suspect.kind == ReadingKind::Heading) error = std::remainder(error, 360.0);
    suspect.error = error;
}

}  // namespace

double readingValue(const AdjustmentInput& input, ReadingKind kind, std::size_t item) {
    if (kind == ReadingKind::Join) return 0.0;
    const Position& m = input.legs[item].measured;
    switch (kind) {
        case ReadingKind::Length:
            return std::hypot(m.east, m.north, m.up);
        case ReadingKind::Heading:
            return std::atan2(m.east, m.north) / kDegree;
        default:
            return m.up;
    }
}

Adjustment adjustNetwork(const AdjustmentInput& input, const AdjustmentOptions& options) {
    return Network(input, options).run();
}

double criticalW(std::size_t tests, double alpha) {
    return Network::normalForLog(
        std::log(alpha / static_cast<double>(std::max<std::size_t>(1, tests))));
}

BlunderReport findBlunders(const AdjustmentInput& input, const Adjustment& adjustment,
                           double alpha) {
    BlunderReport report;
    std::vector<const ReadingTest*> tested;
    for (const ReadingTest& t : adjustment.readings) {
        if (t.redundancy > 1e-6) tested.push_back(&t);
    }
    report.tested = tested.size();
    report.threshold = criticalW(tested.size(), alpha);
    std::stable_sort(tested.begin(), tested.end(), [](const ReadingTest* a, const ReadingTest* b) {
        return std::abs(a->w) > std::abs(b->w);
    });
    const std::vector<std::size_t> traverse = traverses(input);
    std::vector<bool> taken(tested.size(), false);
    std::vector<BlunderSuspect> candidates;
    for (std::size_t i = 0; i < tested.size() && candidates.size() < kCandidates; ++i) {
        const ReadingTest& t = *tested[i];
        if (std::abs(t.w) <= report.threshold) break;
        if (taken[i]) continue;
        BlunderSuspect suspect;
        suspect.kind = t.kind;
        suspect.w = t.w;
        suspect.items.push_back(t.item);
        // Lengths or depths on one traverse that test all but alike.
        if (t.kind == ReadingKind::Length || t.kind == ReadingKind::Depth) {
            for (std::size_t k = i + 1; k < tested.size(); ++k) {
                const ReadingTest& u = *tested[k];
                if (taken[k] || u.kind != t.kind || traverse[u.item] != traverse[t.item]) continue;
                if (std::abs(u.w) >= kAlike * std::abs(t.w)) {
                    taken[k] = true;
                    suspect.items.push_back(u.item);
                }
            }
            std::sort(suspect.items.begin(), suspect.items.end());
        }
        candidates.push_back(std::move(suspect));
    }
    // Ranked in two tiers. First a join that is wrong: it ties a station to
    // the wrong one, so freed the survey puts it at another station. A join
    // whose freeing lands nowhere only stands for a reading's error somewhere
    // along its traverse (a gap at a traverse's end explains any error in
    // it) and gives way. Then the readings by |w|. (Ranking the readings that
    // test almost alike by what the nonlinear adjustment leaves with each
    // freed was tried: on the grid tables it named the wrong heading more often.)
    const double top = candidates.empty() ? 0.0 : std::abs(candidates.front().w);
    std::vector<std::pair<int, double>> rank(candidates.size());  // tier, then ascending
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        BlunderSuspect& suspect = candidates[c];
        const double w = std::abs(suspect.w);
        rank[c] = {1, -w};
        if (suspect.kind == ReadingKind::Join) {
            if (w < kJoinRival * top) continue;
            estimateError(input, suspect);
            rank[c] = suspect.nearestDistance <= kJoinLandsMetres
                          ? std::pair{0, suspect.nearestDistance}
                          : std::pair{1, -w * kJoinRival};
            continue;
        }
    }
    std::vector<std::size_t> order(candidates.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return rank[a] < rank[b]; });
    for (std::size_t k = 0; k < order.size() && k < kSuspectsReported; ++k) {
        report.suspects.push_back(candidates[order[k]]);
    }
    // The worst re-solved (nonlinear, freed); the others from the linear
    // estimate (the residual over its redundancy), which costs no solution.
    for (std::size_t s = 0; s < report.suspects.size(); ++s) {
        BlunderSuspect& suspect = report.suspects[s];
        if (suspect.kind == ReadingKind::Join) {
            if (suspect.error == 0.0) estimateError(input, suspect);
            continue;
        }
        if (s == 0) {
            estimateError(input, suspect);
            continue;
        }
        // Each reading of a group alone explains the whole error: the first's figure.
        for (const ReadingTest& t : adjustment.readings) {
            if (t.kind == suspect.kind && t.item == suspect.items.front()) {
                suspect.error = t.redundancy > 1e-9 ? -t.residual / t.redundancy : 0.0;
                break;
            }
        }
    }
    return report;
}

}  // namespace quavin::cave
