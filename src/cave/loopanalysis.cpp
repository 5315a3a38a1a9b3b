/*
 * Finds a survey's loops and judges each misclosure against what the instrument's accuracy
 * explains. Each leg's measured vector gets a covariance from the tape, compass and depth
 * accuracy. Network drops legs that lead to no loop and merges the rest into chains between
 * junctions, and independentRings picks one ring per independent loop, shortest first. Each ring's
 * summed error, weighed by its summed covariance, gives a chi-square that is turned into
 * equivalent standard deviations. When any ring is bad, each leg of a bad ring is tried as the
 * culprit and scored by the chi-square left plus two per unknown; the remaining functions turn
 * loops and suspects into text.
 */
#include "loopanalysis.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <numbers>
#include <optional>
#include <queue>

#include "numbertext.h"
#include "ownprojection.h"
#include "stationnaming.h"

namespace quavin::cave {
namespace {

using Vec = std::array<double, 3>;
using Mat = std::array<double, 9>;  // row major, symmetric here

// Vec keeps Position's east, north, up order, so index 2 is always up.
Vec vec(const Position& p) {
    return {p.east, p.north, p.up};
}
Position position(const Vec& v) {
    return {v[0], v[1], v[2]};
}
Vec add(const Vec& a, const Vec& b) {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
Vec scaled(const Vec& a, double s) {
    return {a[0] * s, a[1] * s, a[2] * s};
}
double dot(const Vec& a, const Vec& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
double norm(const Vec& a) {
    return std::sqrt(dot(a, a));
}
// Element by element; the covariances of independent legs and chains add this way.
Mat add(const Mat& a, const Mat& b) {
    Mat m;
    for (std::size_t i = 0; i < 9; ++i) m[i] = a[i] + b[i];
    return m;
}
Vec times(const Mat& m, const Vec& v) {
    return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
            m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}
// The sum of the three variances; its square root is the expected size of a misclosure.
double trace(const Mat& m) {
    return m[0] + m[4] + m[8];
}
// s * v vT added to m.
void addOuter(Mat& m, const Vec& v, double s) {
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) m[i * 3 + j] += s * v[i] * v[j];
}
// The adjugate divided by the determinant. A determinant that is tiny or not a number gives the
// all-zero matrix, so a ring or fit with no usable spread then weighs nothing and yields a zero
// chi-square or a zero correction.
Mat inverse(const Mat& m) {
    const double c0 = m[4] * m[8] - m[5] * m[7];
    const double c1 = m[5] * m[6] - m[3] * m[8];
    const double c2 = m[3] * m[7] - m[4] * m[6];
    const double det = m[0] * c0 + m[1] * c1 + m[2] * c2;
    if (!(std::abs(det) > 1e-300)) return Mat{};
    const double f = 1.0 / det;
    return {c0 * f, (m[2] * m[7] - m[1] * m[8]) * f, (m[1] * m[5] - m[2] * m[4]) * f,
            c1 * f, (m[0] * m[8] - m[2] * m[6]) * f, (m[2] * m[3] - m[0] * m[5]) * f,
            c2 * f, (m[1] * m[6] - m[0] * m[7]) * f, (m[0] * m[4] - m[1] * m[3]) * f};
}

// The spread of a leg's vector from the accuracy of its readings: the tape
// along the leg's plan direction, the compass across it, the two depths up.
Mat legCovariance(const Vec& v, const InstrumentAccuracy& accuracy) {
    // Plan length of the leg; below a micrometre the leg counts as vertical.
    const double h = std::hypot(v[0], v[1]);
    const double length = norm(v);
    // A depth change is the difference of two gauge readings, each with its own spread, so the
    // variances add: with depth 0.03 this is 2 * 0.03^2 = 0.0018 m^2.
    const double depthVariance = 2.0 * accuracy.depth * accuracy.depth;
    // Radians, so the sideways spread is the plan length times this: 0.7 degrees is about 0.0122,
    // which is 0.122 m on a 10 m leg.
    const double compass = accuracy.compassDegrees * std::numbers::pi / 180.0;
    Mat c{};
    c[8] = depthVariance;
    if (h < 1e-6) {
        // A vertical leg: the heading moves nothing, the tape either way.
        c[0] = c[4] = accuracy.tape * accuracy.tape;
        return c;
    }
    // The run is sqrt(tape^2 - dz^2): a steep leg's run varies more than its tape.
    const double run = std::max(h, 0.1 * length);
    // A level 10 m leg with tape 0.02 gives (10 / 10 * 0.02)^2 = 0.0004 m^2 along, against about
    // 0.0149 m^2 across from the compass, so a long level leg spreads mostly sideways.
    const double along =
        std::pow(length / run * accuracy.tape, 2.0) + std::pow(v[2] / run, 2.0) * depthVariance;
    // u is the plan direction and w that direction turned clockwise, both unit and level, so the
    // two outer products place the variances along and across the leg.
    const Vec u{v[0] / h, v[1] / h, 0.0};
    const Vec w{v[1] / h, -v[0] / h, 0.0};
    addOuter(c, u, along);
    addOuter(c, w, std::pow(h * compass, 2.0));
    return c;
}

// The probability that a misclosure as large (chi^2 of three directions)
// comes from the readings' own spread, said as the number of standard
// deviations of one reading that are as unlikely.
double equivalentSigmas(double chiSquare) {
    // A chi-square that is zero, negative or not a number leaves nothing to weigh.
    if (!(chiSquare > 0.0)) return 0.0;
    // The upper tail of the chi-square distribution with three degrees of freedom: the chance of a
    // misclosure at least this large.
    const double tail = std::erfc(std::sqrt(chiSquare / 2.0)) +
                        std::sqrt(2.0 * chiSquare / std::numbers::pi) * std::exp(-chiSquare / 2.0);
    if (tail >= 1.0) return 0.0;
    // The tail is too small for the normal tail to resolve, so the root of the chi-square is
    // returned as the size instead.
    if (tail < 1e-280) return std::sqrt(chiSquare);
    // Bisection for the s whose two-sided normal tail erfc(s / sqrt 2) equals this tail; erfc
    // falls as s grows, so a larger tail raises low. Eighty halvings of 40 are far finer than a
    // double. Example: chi-square 3 gives a tail of about 0.39 and s of about 0.86.
    double low = 0.0, high = 40.0;
    for (int i = 0; i < 80; ++i) {
        const double mid = (low + high) / 2.0;
        (std::erfc(mid / std::numbers::sqrt2) > tail ? low : high) = mid;
    }
    return (low + high) / 2.0;
}

// The chi-square of three directions that is as unlikely as `sigmas`
// standard deviations of one reading.
double chiSquareFor(double sigmas) {
    // Bisection again, relying on equivalentSigmas growing with the chi-square; for 3 sigmas the
    // bracket is 0 to 56 and the answer about 14.2.
    double low = 0.0, high = 4.0 * sigmas * sigmas + 20.0;
    for (int i = 0; i < 80; ++i) {
        const double mid = (low + high) / 2.0;
        (equivalentSigmas(mid) < sigmas ? low : high) = mid;
    }
    return (low + high) / 2.0;
}

// A run of legs between two junctions (stations of more than two legs in
// the part of the network that has loops), or round a ring without any.
struct Chain {
    // Junctions the chain starts and ends at; a ring with no junction has a equal to b.
    std::size_t a = 0, b = 0;  // junction indices
    // Legs in walking order from a to b, each marked reversed when walked from its to station to
    // its from station.
    std::vector<LoopStep> steps;
    // Sum of the legs' straight lengths, metres; this is the distance the ring search uses.
    double length = 0.0;
    // Vector from a to b by the measured legs, each leg's vector negated when it is walked
    // backwards.
    Vec sum{};
    // Sum of the legs' covariances; walking a leg backwards does not change its spread.
    Mat covariance{};
};

// A chain as one step of a ring; reversed means it is walked from b to a.
struct ChainStep {
    std::size_t chain = 0;
    bool reversed = false;
};

using Bits = std::vector<uint64_t>;

// Holds references to the leg arrays, so they must outlive it. chains() prunes the graph first,
// and junctions() is meaningful only after chains() has run.
class Network {
public:
    Network(const std::vector<ResultLeg>& legs, const std::vector<Vec>& vectors,
            const std::vector<Mat>& covariances, std::size_t stations)
        : legs_(legs), vectors_(vectors), covariances_(covariances), ends_(stations) {
        for (std::size_t l = 0; l < legs.size(); ++l) {
            // A leg naming a station out of range is left out of the graph.
            if (legs[l].from >= stations || legs[l].to >= stations) continue;
            // A station's list holds each leg touching it; a leg from a station to itself appears
            // there twice.
            ends_[legs[l].from].push_back(l);
            ends_[legs[l].to].push_back(l);
        }
    }

    std::vector<Chain> chains() {
        pruneToLoops();
        std::vector<std::size_t> junctionOf(ends_.size(), SIZE_MAX);
        std::size_t junctions = 0;
        for (std::size_t s = 0; s < ends_.size(); ++s) {
            // After pruning, a station with live legs but not exactly two of them is a junction;
            // stations of degree 2 lie inside chains.
            if (degree_[s] > 0 && degree_[s] != 2) junctionOf[s] = junctions++;
        }
        std::vector<bool> used(legs_.size(), false);
        std::vector<Chain> chains;
        // Walks from a junction along firstLeg, taking at each degree-2 station its one unused
        // live leg, and stops on reaching a junction or when no leg is left.
        auto trace = [&](std::size_t start, std::size_t firstLeg) {
            Chain chain;
            chain.a = junctionOf[start];
            std::size_t at = start;
            std::size_t leg = firstLeg;
            while (true) {
                used[leg] = true;
                // Walked backwards when the leg does not start at the current station.
                const bool reversed = legs_[leg].from != at;
                chain.steps.push_back({leg, reversed});
                chain.length += norm(vectors_[leg]);
                chain.sum = add(chain.sum, scaled(vectors_[leg], reversed ? -1.0 : 1.0));
                chain.covariance = add(chain.covariance, covariances_[leg]);
                at = reversed ? legs_[leg].from : legs_[leg].to;
                if (junctionOf[at] != SIZE_MAX) break;
                const auto next =
                    std::find_if(ends_[at].begin(), ends_[at].end(),
                                 [&](std::size_t l) { return alive_[l] && !used[l]; });
                if (next == ends_[at].end()) break;
                leg = *next;
            }
            chain.b = junctionOf[at];
            chains.push_back(std::move(chain));
        };
        for (std::size_t s = 0; s < ends_.size(); ++s) {
            if (junctionOf[s] == SIZE_MAX) continue;
            for (const std::size_t l : ends_[s]) {
                // Each unused live leg leaving a junction starts one chain, so a chain between two
                // junctions is traced once, from whichever end is met first.
                if (alive_[l] && !used[l]) trace(s, l);
            }
        }
        // Rings without a junction: any station of one stands for it.
        for (std::size_t l = 0; l < legs_.size(); ++l) {
            if (!alive_[l] || used[l]) continue;
            // Naming the start a junction makes the walk stop when it comes back round to it.
            junctionOf[legs_[l].from] = junctions++;
            trace(legs_[l].from, l);
        }
        junctions_ = junctions;
        return chains;
    }
    std::size_t junctions() const { return junctions_; }

private:
    // Legs that lead to no loop (dead ends, whole branches) are left out.
    void pruneToLoops() {
        // Every leg in the graph starts live, and each station's degree counts its live legs.
        alive_.assign(legs_.size(), false);
        degree_.assign(ends_.size(), 0);
        for (std::size_t s = 0; s < ends_.size(); ++s) {
            for (const std::size_t l : ends_[s]) {
                alive_[l] = true;
                ++degree_[s];
            }
        }
        std::vector<std::size_t> leaves;
        for (std::size_t s = 0; s < ends_.size(); ++s) {
            if (degree_[s] == 1) leaves.push_back(s);
        }
        // Removes leaves one at a time; each removal can make the far station a leaf, so a whole
        // dead-end branch goes. A line A-B-C hanging off a loop at A loses C first, then B.
        // Stations are left with degree zero or at least two.
        while (!leaves.empty()) {
            const std::size_t s = leaves.back();
            leaves.pop_back();
            for (const std::size_t l : ends_[s]) {
                if (!alive_[l]) continue;
                alive_[l] = false;
                --degree_[legs_[l].from];
                --degree_[legs_[l].to];
                const std::size_t other = legs_[l].from == s ? legs_[l].to : legs_[l].from;
                if (degree_[other] == 1) leaves.push_back(other);
            }
        }
    }

    // References to analyseLoops' arrays, indexed by leg.
    const std::vector<ResultLeg>& legs_;
    const std::vector<Vec>& vectors_;
    const std::vector<Mat>& covariances_;
    // Per station, the legs touching it.
    std::vector<std::vector<std::size_t>> ends_;
    // Per leg, whether it survived pruning.
    std::vector<bool> alive_;
    // Per station, its live legs after pruning.
    std::vector<std::size_t> degree_;
    // Set by chains(); zero until then.
    std::size_t junctions_ = 0;
};

// The junction graph's loops: for each chain the shortest ring through it,
// then the rings of a spanning tree (they always span), taken shortest first
// while independent of those already taken.
std::vector<std::vector<ChainStep>> independentRings(const std::vector<Chain>& chains,
                                                     std::size_t junctions) {
    // Chains touching each junction; a chain from a junction back to itself is listed once.
    std::vector<std::vector<std::size_t>> at(junctions);
    for (std::size_t c = 0; c < chains.size(); ++c) {
        at[chains[c].a].push_back(c);
        if (chains[c].b != chains[c].a) at[chains[c].b].push_back(c);
    }
    auto other = [&](std::size_t c, std::size_t j) {
        return chains[c].a == j ? chains[c].b : chains[c].a;
    };
    // Shortest path by length from `from` to `to` not using chain `skip`,
    // as steps from `from`; empty when there is none.
    auto shortest = [&](std::size_t from, std::size_t to, std::size_t skip,
                        std::vector<ChainStep>& path) {
        // Dijkstra over junctions, with chain lengths as distances.
        std::vector<double> distance(junctions, std::numeric_limits<double>::infinity());
        std::vector<std::size_t> via(junctions, SIZE_MAX);
        using Item = std::pair<double, std::size_t>;
        std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
        distance[from] = 0.0;
        queue.push({0.0, from});
        while (!queue.empty()) {
            const auto [d, j] = queue.top();
            queue.pop();
            if (d > distance[j]) continue;
            if (j == to) break;
            for (const std::size_t c : at[j]) {
                if (c == skip) continue;
                const std::size_t k = other(c, j);
                // The tiny extra per chain makes zero-length chains still cost something, so among
                // routes of equal length the one with fewer chains wins.
                const double next = d + chains[c].length + 1e-9;
                if (next < distance[k]) {
                    distance[k] = next;
                    via[k] = c;
                    queue.push({next, k});
                }
            }
        }
        // No way back without the skipped chain: it is a bridge and has no ring of its own.
        if (via[to] == SIZE_MAX) return false;
        // Walks back from `to` along via and then reverses. The reverse also moves what path held
        // before to its end, so a ring seeded with chain c comes out as the way from c's b back to
        // its a followed by c, still a closed walk.
        for (std::size_t j = to; j != from;) {
            const std::size_t c = via[j];
            const std::size_t prev = other(c, j);
            // Stepping from prev to j, the chain is reversed when it does not start at prev.
            path.push_back({c, chains[c].a != prev});
            j = prev;
        }
        std::reverse(path.begin(), path.end());
        return true;
    };

    std::vector<std::vector<ChainStep>> candidates;
    // One candidate per chain: the chain itself when it returns to its start, else the chain plus
    // the shortest way back that avoids it.
    for (std::size_t c = 0; c < chains.size(); ++c) {
        std::vector<ChainStep> ring{{c, false}};
        if (chains[c].a == chains[c].b || shortest(chains[c].b, chains[c].a, c, ring)) {
            candidates.push_back(std::move(ring));
        }
    }
    auto ringLength = [&](const std::vector<ChainStep>& ring) {
        double length = 0.0;
        for (const ChainStep& s : ring) length += chains[s.chain].length;
        return length;
    };
    // Stable, so rings of equal length keep their chain order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](const auto& x, const auto& y) { return ringLength(x) < ringLength(y); });
    // A spanning forest's rings, for whatever the shortest rings leave out.
    std::vector<std::size_t> parent(junctions, SIZE_MAX), depth(junctions, 0);
    std::vector<bool> seen(junctions, false), inTree(chains.size(), false);
    // Breadth-first from each unseen junction; the chain that first reaches a junction becomes its
    // parent and a tree chain.
    for (std::size_t root = 0; root < junctions; ++root) {
        if (seen[root]) continue;
        seen[root] = true;
        std::vector<std::size_t> queue{root};
        for (std::size_t q = 0; q < queue.size(); ++q) {
            const std::size_t j = queue[q];
            for (const std::size_t c : at[j]) {
                const std::size_t k = other(c, j);
                if (seen[k]) continue;
                seen[k] = true;
                parent[k] = c;
                depth[k] = depth[j] + 1;
                inTree[c] = true;
                queue.push_back(k);
            }
        }
    }
    std::vector<std::vector<ChainStep>> fundamental;
    for (std::size_t c = 0; c < chains.size(); ++c) {
        // Each chain outside the tree closes one fundamental ring, so there are as many as there
        // are independent loops.
        if (inTree[c]) continue;
        // c from a to b, then up from b and down to a through their common ancestor.
        std::vector<ChainStep> up, down;
        std::size_t x = chains[c].b, y = chains[c].a;
        while (x != y) {
            // The deeper side climbs first, so x and y meet at their common ancestor.
            if (depth[x] >= depth[y]) {
                const std::size_t p = other(parent[x], x);
                // Stepping from x up to its parent; reversed when the chain does not start at x.
                up.push_back({parent[x], chains[parent[x]].a != x});
                x = p;
            } else {
                const std::size_t p = other(parent[y], y);
                // Recorded as the step from the parent down to y, so reversed when the chain does
                // not start at the parent; reading down backwards then runs from the ancestor to
                // a.
                down.push_back({parent[y], chains[parent[y]].a != p});
                y = p;
            }
        }
        std::vector<ChainStep> ring{{c, false}};
        ring.insert(ring.end(), up.begin(), up.end());
        ring.insert(ring.end(), down.rbegin(), down.rend());
        fundamental.push_back(std::move(ring));
    }
    // The fundamental rings are independent and as many as the loops, so this is how many rings to
    // keep.
    const std::size_t rank = fundamental.size();
    std::stable_sort(fundamental.begin(), fundamental.end(),
                     [&](const auto& x, const auto& y) { return ringLength(x) < ringLength(y); });
    // Shortest rings come first and the fundamental ones after, so short rings are preferred and
    // the fundamental ones fill any gap.
    candidates.insert(candidates.end(), fundamental.begin(), fundamental.end());

    // Each ring becomes a set of chains, one bit per chain with directions ignored, so
    // independence is tested over sums modulo two.
    const std::size_t words = (chains.size() + 63) / 64;
    std::vector<Bits> basis(chains.size());
    std::vector<std::vector<ChainStep>> rings;
    for (auto& ring : candidates) {
        if (rings.size() == rank) break;
        Bits bits(words, 0);
        for (const ChainStep& s : ring) bits[s.chain / 64] ^= uint64_t{1} << (s.chain % 64);
        // Elimination on the lowest set bit: the basis row kept under pivot p has p as its lowest
        // bit, so XOR with it clears p without touching lower bits. Example: rings {0,1} and {1,2}
        // are kept, while {0,2} reduces to zero and is dropped.
        while (true) {
            std::size_t word = 0;
            while (word < words && bits[word] == 0) ++word;
            if (word == words) break;  // a sum of rings taken already
            const std::size_t pivot =
                word * 64 + static_cast<std::size_t>(std::countr_zero(bits[word]));
            if (basis[pivot].empty()) {
                basis[pivot] = bits;
                rings.push_back(std::move(ring));
                break;
            }
            for (std::size_t w = 0; w < words; ++w) bits[w] ^= basis[pivot][w];
        }
    }
    return rings;
}

}  // namespace

LoopReport analyseLoops(const std::vector<ResultLeg>& legs, const std::vector<Position>& measured,
                        std::size_t stations, const InstrumentAccuracy& accuracy) {
    std::vector<Vec> vectors(legs.size());
    std::vector<Mat> covariances(legs.size());
    for (std::size_t l = 0; l < legs.size(); ++l) {
        // A leg without a measured vector counts as zero length, which legCovariance treats as
        // vertical.
        vectors[l] = l < measured.size() ? vec(measured[l]) : Vec{};
        covariances[l] = legCovariance(vectors[l], accuracy);
    }
    // Network keeps references to vectors and covariances, which live until this function returns.
    Network network(legs, vectors, covariances, stations);
    const std::vector<Chain> chains = network.chains();
    const auto rings = independentRings(chains, network.junctions());

    // A ring's figures plus what the suspect search needs: its error, its inverse covariance and
    // its chains.
    struct Ring {
        MeasuredLoop loop;
        Vec error{};
        Mat weight{};
        double chiSquare = 0.0;
        std::vector<ChainStep> chains;
    };
    std::vector<Ring> all;
    all.reserve(rings.size());
    for (const auto& chainRing : rings) {
        Ring ring;
        ring.chains = chainRing;
        Mat covariance{};
        // Expands the chains into legs in ring order while summing error, length and covariance; a
        // chain walked backwards contributes its legs in reverse, each flipped, and its sum
        // negated.
        for (const ChainStep& s : chainRing) {
            const Chain& chain = chains[s.chain];
            if (s.reversed) {
                for (auto step = chain.steps.rbegin(); step != chain.steps.rend(); ++step)
                    ring.loop.steps.push_back({step->leg, !step->reversed});
            } else {
                ring.loop.steps.insert(ring.loop.steps.end(), chain.steps.begin(),
                                       chain.steps.end());
            }
            ring.error = add(ring.error, scaled(chain.sum, s.reversed ? -1.0 : 1.0));
            ring.loop.length += chain.length;
            covariance = add(covariance, chain.covariance);
        }
        // A millimetre of spread even for a ring of joins alone.
        covariance[0] += 1e-6;
        covariance[4] += 1e-6;
        covariance[8] += 1e-6;
        // The weight is the inverse covariance, so chiSquare measures the misclosure in units of
        // its own expected spread.
        ring.weight = inverse(covariance);
        ring.chiSquare = dot(ring.error, times(ring.weight, ring.error));
        ring.loop.error = position(ring.error);
        ring.loop.misclosure = norm(ring.error);
        ring.loop.percent =
            ring.loop.length > 0.0 ? ring.loop.misclosure / ring.loop.length * 100.0 : 0.0;
        // Root of the covariance's trace, the expected size of the misclosure: with 0.0004, 0.0149
        // and 0.0018 m^2 on the diagonal this is about 0.13 m.
        ring.loop.expected = std::sqrt(trace(covariance));
        ring.loop.sigmas = equivalentSigmas(ring.chiSquare);
        // With 3 sigmas this means a chi-square above about 14.2.
        ring.loop.bad = ring.loop.sigmas > kBadLoopSigmas;
        all.push_back(std::move(ring));
    }
    // Worst first: most beyond what the instrument explains, then per cent.
    std::stable_sort(all.begin(), all.end(), [](const Ring& x, const Ring& y) {
        // Only the excess over the bad limit ranks rings; every good ring ties at zero and falls
        // back to per cent.
        const double ex = std::max(0.0, x.loop.sigmas - kBadLoopSigmas);
        const double ey = std::max(0.0, y.loop.sigmas - kBadLoopSigmas);
        if (ex != ey) return ex > ey;
        return x.loop.percent > y.loop.percent;
    });

    LoopReport report;
    for (const Ring& ring : all) report.loops.push_back(ring.loop);
    const bool anyBad =
        std::any_of(all.begin(), all.end(), [](const Ring& r) { return r.loop.bad; });
    // Suspects are sought only when some ring is bad.
    if (!anyBad) return report;

    // Which rings hold each chain, and which way.
    std::vector<std::vector<std::pair<std::size_t, double>>> ringsOf(chains.size());
    // ringsOf[c] lists each ring holding chain c, with +1 when the ring walks it a to b and -1
    // otherwise.
    for (std::size_t r = 0; r < all.size(); ++r) {
        for (const ChainStep& s : all[r].chains)
            ringsOf[s.chain].push_back({r, s.reversed ? -1.0 : 1.0});
    }
    double total = 0.0;
    for (const Ring& ring : all) total += ring.chiSquare;
    // The chi-square at the bad limit, computed once; a ring above it after a correction is still
    // bad.
    static const double badChiSquare = chiSquareFor(kBadLoopSigmas);

    // What is left over every ring once chain c is taken to be off by e:
    // the chi-square, the metres left in the bad rings, whether all are good.
    struct LeftOver {
        double chiSquare = 0.0;
        double residual = 0.0;
        bool explainsAll = true;
    };
    // e is the chain's error in its a-to-b direction. Taking it off changes only the rings that
    // hold the chain: each one's error loses sign times e, and the total chi-square is adjusted by
    // the difference.
    auto leftOver = [&](std::size_t c, const Vec& e) {
        LeftOver out;
        out.chiSquare = total;
        double left = 0.0;
        std::vector<bool> holds(all.size(), false);
        for (const auto& [r, sign] : ringsOf[c]) {
            holds[r] = true;
            const Vec rest = add(all[r].error, scaled(e, -sign));
            const double chi = dot(rest, times(all[r].weight, rest));
            out.chiSquare += chi - all[r].chiSquare;
            if (all[r].loop.bad) left += dot(rest, rest);
            // A good ring made bad by the correction also counts against explaining every loop.
            if (chi > badChiSquare) out.explainsAll = false;
        }
        // Bad rings that do not hold the chain keep their whole error, so this chain cannot
        // explain them.
        for (std::size_t r = 0; r < all.size(); ++r) {
            if (holds[r] || !all[r].loop.bad) continue;
            out.explainsAll = false;
            left += dot(all[r].error, all[r].error);
        }
        out.residual = std::sqrt(left);
        // Clamped so rounding cannot push it below zero.
        out.chiSquare = std::max(0.0, out.chiSquare);
        return out;
    };

    // Each leg of a bad ring, with each of its readings wrong by the amount
    // that fits every ring holding it best (one unknown each), or its vector
    // off every way (three unknowns, so two more to pay for). A leg's best
    // explanation stands for it; legs of one chain are in the same rings and
    // differ only in the directions their readings move them.
    struct Candidate {
        SuspectLeg suspect;
        double score = 0.0;  // chi-square left, plus two per unknown
    };
    std::vector<Candidate> candidates;
    for (std::size_t c = 0; c < chains.size(); ++c) {
        const auto& held = ringsOf[c];
        // Only a chain in at least one bad ring can explain a bad loop.
        if (std::none_of(held.begin(), held.end(),
                         [&](const auto& h) { return all[h.first].loop.bad; }))
            continue;
        // Minimising the holding rings' summed chi-square over the chain's error gives weights * e
        // = pull: weights sums the rings' inverse covariances, and pull sums their weighted
        // errors, each with the ring's sign.
        Mat weights{};
        Vec pull{};
        for (const auto& [r, sign] : held) {
            weights = add(weights, all[r].weight);
            pull = add(pull, scaled(times(all[r].weight, all[r].error), sign));
        }
        for (const LoopStep& step : chains[c].steps) {
            const Vec& v = vectors[step.leg];
            const double sign = step.reversed ? -1.0 : 1.0;  // the chain's error per the leg's
            const double h = std::hypot(v[0], v[1]);
            std::optional<Candidate> best;
            auto consider = [&](const Vec& legError, SuspectLeg::Reading reading,
                                double readingError, double unknowns) {
                // leftOver takes the chain's error, which is the leg's error times the leg's sign
                // in the chain.
                const LeftOver rest = leftOver(c, scaled(legError, sign));
                Candidate candidate;
                candidate.suspect.leg = step.leg;
                candidate.suspect.error = position(legError);
                candidate.suspect.reading = reading;
                candidate.suspect.readingError = readingError;
                candidate.suspect.residual = rest.residual;
                candidate.suspect.explainsAll = rest.explainsAll;
                // Each fitted unknown costs two, so the three-unknown fit must lower the
                // chi-square by four more than a one-reading fit to win.
                candidate.score = rest.chiSquare + 2.0 * unknowns;
                if (!best || candidate.score < best->score) best = candidate;
            };
            // One reading: the leg's vector moves along one direction d by a.
            auto along = [&](const Vec& d, SuspectLeg::Reading reading, double perMetre) {
                // With the chain's error a * dc, the best a along this fixed direction is dc .
                // pull divided by dc . weights dc.
                const Vec dc = scaled(d, sign);
                const double weight = dot(dc, times(weights, dc));
                // No weight along this direction, so there is nothing to fit.
                if (!(weight > 0.0)) return;
                const double a = dot(dc, pull) / weight;
                // readingError converts the metres moved into the reading's own unit.
                consider(scaled(d, a), reading, a * perMetre, 1.0);
            };
            // A vertical leg has no plan direction, so only depth and the full vector are tried.
            // For Length, a plan shift of a metres means a tape error of a * run / length: 0.5 m
            // on a leg of 10 m length and 8 m run is 0.4 m.
            if (h > 1e-6) {
                // A tape read long by t lengthens the run by t * length / run.
                along({v[0] / h, v[1] / h, 0.0}, SuspectLeg::Reading::Length,
                      h / std::max(norm(v), 1e-9));
                // A heading error turns the end sideways: a shift of a metres at plan length h is
                // a / h radians, so 0.1745 m at 10 m is one degree.
                along({v[1] / h, -v[0] / h, 0.0}, SuspectLeg::Reading::Heading,
                      180.0 / std::numbers::pi / h);
            }
            // Deeper is down: a depth change read too large lowers the leg's end.
            along({0.0, 0.0, 1.0}, SuspectLeg::Reading::Depth, -1.0);
            // All three directions at once, solved as weights^-1 pull; no single reading is
            // blamed, so readingError is zero.
            consider(scaled(times(inverse(weights), pull), sign), SuspectLeg::Reading::Several, 0.0,
                     3.0);
            // Only the leg's best-scoring explanation enters the list.
            if (best) candidates.push_back(*best);
        }
    }
    // Lowest score first, meaning the least chi-square left after paying for the unknowns.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& x, const Candidate& y) { return x.score < y.score; });
    for (std::size_t i = 0; i < candidates.size() && i < kSuspectsKept; ++i) {
        SuspectLeg suspect = candidates[i].suspect;
        // How much better this leg explains the rings than the next one:
        // the ratio of their likelihoods.
        const double gap = i + 1 < candidates.size() ? candidates[i + 1].score - candidates[i].score
                                                     : std::numeric_limits<double>::infinity();
        // Chi-square is minus twice the log-likelihood, so a score gap g is a likelihood ratio of
        // exp(g / 2): a gap of 4 gives about 7.4. The last candidate has no rival and gets the
        // cap, and two legs of one chain with equal scores give 1.
        suspect.odds = std::min(std::exp(gap / 2.0), kOddsShown);
        // Likely needs the top place, every loop good afterwards and odds of at least kLikelyOdds;
        // explaining every loop without that is Possible, and anything else is Doubtful.
        if (i == 0 && suspect.explainsAll && suspect.odds >= kLikelyOdds) {
            suspect.confidence = SuspectLeg::Confidence::Likely;
        } else if (suspect.explainsAll) {
            suspect.confidence = SuspectLeg::Confidence::Possible;
        } else {
            suspect.confidence = SuspectLeg::Confidence::Doubtful;
        }
        report.suspects.push_back(suspect);
    }
    return report;
}

// Vectors come from measuredLegs for the model's legs, and the station count comes from the
// result.
LoopReport analyseLoops(const Cave& cave, const CaveModel& model) {
    return analyseLoops(model.result.legs, measuredLegs(cave, model), model.result.stations.size());
}

// Doubtful, and any value outside the three cases, falls through to "doubtful".
const char* confidenceWord(SuspectLeg::Confidence confidence) {
    switch (confidence) {
        case SuspectLeg::Confidence::Likely:
            return "likely";
        case SuspectLeg::Confidence::Possible:
            return "possible";
        case SuspectLeg::Confidence::Doubtful:
            break;
    }
    return "doubtful";
}

namespace {

std::string refName(const Cave& cave, const StationRef& ref) {
    // A station with no name gives "?".
    return stationName(cave, ref).value_or("?");
}

}  // namespace

// Each leg runs between station shot and shot + 1 of its section, swapped when walked backwards. A
// step starting somewhere other than where the last one ended is joined with " = ", and the text
// closes with " = " and the first station when it ends elsewhere, as in "x - y = z - w = x".
std::string loopRingText(const Cave& cave, const CaveResult& result, const MeasuredLoop& loop) {
    std::string text;
    std::optional<StationRef> arrived;
    std::optional<StationRef> start;
    for (const LoopStep& step : loop.steps) {
        // A leg index out of range is skipped.
        if (step.leg >= result.legs.size()) continue;
        const ResultLeg& leg = result.legs[step.leg];
        const StationRef low{leg.sectionId, leg.shot};
        const StationRef high{leg.sectionId, leg.shot + 1};
        const StationRef from = step.reversed ? high : low;
        const StationRef to = step.reversed ? low : high;
        if (!arrived) {
            text = refName(cave, from);
            start = from;
        } else if (*arrived != from) {
            text += " = " + refName(cave, from);
        }
        text += " - " + refName(cave, to);
        arrived = to;
    }
    if (arrived && start && *arrived != *start) text += " = " + refName(cave, *start);
    return text;
}

std::string loopFiguresText(const MeasuredLoop& loop) {
    // Gives, for example, "0.35 m (1.20 %) in 29.2 m, 4.1 sigma (expected 0.12 m): bad".
    return fixedDecimal(loop.misclosure, 2) + " m (" + fixedDecimal(loop.percent, 2) + " %) in " +
           fixedDecimal(loop.length, 1) + " m, " + fixedDecimal(loop.sigmas, 1) +
           " sigma (expected " + fixedDecimal(loop.expected, 2) + " m)" + (loop.bad ? ": bad" : "");
}

std::string legText(const Cave& cave, const CaveResult& result, std::size_t leg) {
    // Names the leg's two stations, then its section's survey name and shot; "?" stands for a leg
    // out of range or a section not found.
    if (leg >= result.legs.size()) return "?";
    const ResultLeg& l = result.legs[leg];
    const CaveSection* section = findSection(cave, l.sectionId);
    return refName(cave, {l.sectionId, l.shot}) + " - " + refName(cave, {l.sectionId, l.shot + 1}) +
           " (" + (section ? section->surveyName : std::string("?")) + " shot " +
           std::to_string(l.shot) + ")";
}

std::string suspectText(const Cave& cave, const CaveResult& result, const SuspectLeg& suspect) {
    // The test of each reading names its suspect itself.
    if (!suspect.text.empty()) {
        // w is shown without its sign, in standard deviations.
        return std::string(confidenceWord(suspect.confidence)) + ": " + suspect.text + " (" +
               fixedDecimal(std::abs(suspect.w), 1) + " standard deviations)";
    }
    std::string reading;
    const double e = suspect.readingError;
    switch (suspect.reading) {
        case SuspectLeg::Reading::Length:
            reading =
                "length read " + fixedDecimal(std::abs(e), 2) + " m " + (e >= 0 ? "long" : "short");
            break;
        case SuspectLeg::Reading::Heading:
            reading = "heading off by " + fixedDecimal(e, 1) + " degrees";
            break;
        case SuspectLeg::Reading::Depth:
            reading = "depth change off by " + fixedDecimal(e, 2) + " m";
            break;
        case SuspectLeg::Reading::Several:
            reading = "off by " + fixedDecimal(suspect.error.east, 2) + ", " +
                      fixedDecimal(suspect.error.north, 2) + ", " +
                      fixedDecimal(suspect.error.up, 2) + " m (east, north, up)";
            break;
    }
    std::string text = std::string(confidenceWord(suspect.confidence)) + ": " +
                       legText(cave, result, suspect.leg) + ", " + reading + "; leaves " +
                       fixedDecimal(suspect.residual, 2) + " m in the bad loops";
    text += suspect.explainsAll ? ", every loop then within the instrument's accuracy"
                                : ", some loops still bad without it";
    // Odds at the cap mean no close second, which includes a suspect with nothing after it.
    if (suspect.odds >= kOddsShown) {
        text += "; no other leg comes near";
    } else {
        text += "; " + fixedDecimal(suspect.odds, 1) + " times as likely as the next leg";
    }
    return text;
}

}  // namespace quavin::cave
