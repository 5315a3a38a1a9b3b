#include "caveadjustment.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <unordered_map>

#include "caveexport.h"
#include "ownprojection.h"
#include "stationnaming.h"

namespace quavin::cave {
namespace {

std::string fixed(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

std::string nameOf(const Cave& cave, const CaveNetwork& network, std::size_t station) {
    return stationName(cave, network.refs[station]).value_or("?");
}

const Trip* tripOfSection(const Cave& cave, int64_t sectionId) {
    const CaveSection* section = findSection(cave, sectionId);
    if (section == nullptr) return nullptr;
    for (const Trip& trip : cave.trips) {
        if (trip.id == section->tripId) return &trip;
    }
    return nullptr;
}

// "A07 shots 0-3" or "A07 shot 2", a list of such for legs of several sections.
std::string legsText(const Cave& cave, const CaveNetwork& network,
                     const std::vector<std::size_t>& legs) {
    std::vector<std::pair<int64_t, std::vector<int>>> bySection;
    for (const std::size_t leg : legs) {
        const StationRef& from = network.refs[network.input.legs[leg].from];
        if (bySection.empty() || bySection.back().first != from.sectionId) {
            bySection.push_back({from.sectionId, {}});
        }
        bySection.back().second.push_back(from.station);
    }
    std::string text;
    for (auto& [sectionId, shots] : bySection) {
        std::sort(shots.begin(), shots.end());
        const CaveSection* section = findSection(cave, sectionId);
        if (!text.empty()) text += ", ";
        text += section ? section->surveyName : std::string("?");
        const bool run = shots.back() - shots.front() + 1 == static_cast<int>(shots.size());
        if (shots.size() == 1) {
            text += " shot " + std::to_string(shots.front());
        } else if (run) {
            text += " shots " + std::to_string(shots.front()) + "-" + std::to_string(shots.back());
        } else {
            text += " shots";
            for (std::size_t k = 0; k < shots.size(); ++k) {
                text += (k == 0 ? " " : ", ") + std::to_string(shots[k]);
            }
        }
    }
    return text;
}

SuspectLeg::Reading readingOf(ReadingKind kind) {
    switch (kind) {
        case ReadingKind::Length:
            return SuspectLeg::Reading::Length;
        case ReadingKind::Heading:
            return SuspectLeg::Reading::Heading;
        case ReadingKind::Depth:
            return SuspectLeg::Reading::Depth;
        case ReadingKind::Join:
            break;
    }
    return SuspectLeg::Reading::Several;
}

void fillSummary(CaveResult& result, const Adjustment& adjustment) {
    CaveSummary& summary = result.summary;
    summary.loopsOpen = false;
    summary.loopsUnmeasured = 0;
    summary.loops = adjustment.redundancy / 3;
    double low = 0.0, high = 0.0;
    bool first = true;
    for (const ResultStation& s : result.stations) {
        low = first ? s.position.up : std::min(low, s.position.up);
        high = first ? s.position.up : std::max(high, s.position.up);
        first = false;
    }
    summary.verticalRange = high - low;
    summary.worstMisclosure = 0.0;
    for (const MeasuredLoop& loop : result.measuredLoops) {
        summary.worstMisclosure = std::max(summary.worstMisclosure, loop.percent);
    }
}

}  // namespace

CaveNetwork caveNetwork(const Cave& cave, const CaveModel& model,
                        const ResolvedDeclinations& automatic) {
    CaveNetwork network;
    std::unordered_map<int64_t, std::size_t> firstOf;  // section id -> its station 0
    for (std::size_t i = 0; i < cave.sections.size(); ++i) {
        const CaveSection& section = cave.sections[i];
        firstOf.emplace(section.sectionId, network.refs.size());
        for (std::size_t k = 0; k < model.stationOf[i].size(); ++k) {
            network.refs.push_back({section.sectionId, static_cast<int>(k)});
            network.modelStation.push_back(model.stationOf[i][k]);
        }
    }
    network.input.stations = network.refs.size();
    const auto flat = [&](const StationRef& ref) -> std::optional<std::size_t> {
        const auto at = firstOf.find(ref.sectionId);
        if (at == firstOf.end() || ref.station < 0) return std::nullopt;
        const std::size_t s = at->second + static_cast<std::size_t>(ref.station);
        if (s >= network.refs.size() || network.refs[s].sectionId != ref.sectionId) {
            return std::nullopt;
        }
        return s;
    };
    const std::vector<Position> measured = measuredLegs(cave, model);
    const auto& legs = model.result.legs;
    for (std::size_t l = 0; l < legs.size(); ++l) {
        const auto from = flat({legs[l].sectionId, legs[l].shot});
        const auto to = flat({legs[l].sectionId, legs[l].shot + 1});
        if (!from || !to) continue;
        Position m = measured[l];
        // An automatic declination turns the plan as a typed one does.
        const Trip* trip = tripOfSection(cave, legs[l].sectionId);
        if (trip && trip->calibration.declination == Calibration::Declination::Auto) {
            if (const auto at = automatic.find(trip->id); at != automatic.end()) {
                const double a = at->second * std::numbers::pi / 180.0;
                m = {m.east * std::cos(a) + m.north * std::sin(a),
                     m.north * std::cos(a) - m.east * std::sin(a), m.up};
            }
        }
        network.input.legs.push_back({*from, *to, m});
        network.modelLeg.push_back(l);
    }
    for (std::size_t j = 0; j < cave.joins.size(); ++j) {
        const auto a = flat(cave.joins[j].a);
        const auto b = flat(cave.joins[j].b);
        if (!a || !b) continue;
        network.input.joins.push_back({*a, *b});
        network.caveJoin.push_back(j);
    }
    for (const ExportFix& fix : exportFixes(cave)) {
        if (const auto s = flat(fix.station)) {
            network.input.fixes.push_back({*s, {fix.east, fix.north, fix.up}});
        }
    }
    return network;
}

std::string blunderText(const Cave& cave, const CaveNetwork& network,
                        const BlunderSuspect& suspect) {
    if (suspect.kind == ReadingKind::Join) {
        const auto& join = network.input.joins[suspect.items.front()];
        // The side the survey moves names itself first.
        const std::size_t moved = suspect.movedSide == 0 ? join.a : join.b;
        const std::size_t kept = suspect.movedSide == 0 ? join.b : join.a;
        std::string text = nameOf(cave, network, moved) + " joined to " +
                           nameOf(cave, network, kept) + ": the survey puts it " +
                           fixed(suspect.error, 1) + " m from there";
        if (suspect.nearestDistance <= 1.0) {
            text += ", at " + nameOf(cave, network, suspect.nearest);
        }
        return text;
    }
    const char* what = suspect.kind == ReadingKind::Length    ? "length"
                       : suspect.kind == ReadingKind::Heading ? "heading"
                                                              : "depth";
    const std::string size = suspect.kind == ReadingKind::Heading
                                 ? fixed(std::abs(suspect.error), 1) + " degrees"
                                 : fixed(std::abs(suspect.error), 2) + " m";
    if (suspect.items.size() > 1) {
        return "one of " + legsText(cave, network, suspect.items) + ": a " + what + " about " +
               size + " off";
    }
    return std::string(what) + " of " + legsText(cave, network, suspect.items) + " read about " +
           size + " off";
}

void closeByAdjustment(const Cave& cave, CaveModel& model, const ResolvedDeclinations& automatic) {
    CaveResult& result = model.result;
    const CaveNetwork network = caveNetwork(cave, model, automatic);
    const Adjustment adjustment = adjustNetwork(network.input);
    // A station keeps the first of its section stations' places (joins tie
    // them to well under a millimetre).
    std::vector<bool> placed(result.stations.size(), false);
    for (std::size_t s = 0; s < network.input.stations; ++s) {
        const std::size_t at = network.modelStation[s];
        if (placed[at]) continue;
        placed[at] = true;
        result.stations[at].position = adjustment.positions[s];
    }
    result.closedByAdjustment = true;
    result.closedBySurvex = false;
    result.loops.clear();  // our projection's open loops: closed now
    fillSummary(result, adjustment);

    const BlunderReport report = findBlunders(network.input, adjustment);
    result.suspectLegs.clear();
    for (std::size_t k = 0; k < report.suspects.size(); ++k) {
        const BlunderSuspect& b = report.suspects[k];
        SuspectLeg suspect;
        suspect.reading = readingOf(b.kind);
        suspect.w = b.w;
        suspect.text = blunderText(cave, network, b);
        if (b.kind == ReadingKind::Join) {
            suspect.leg = SIZE_MAX;
            suspect.join = network.caveJoin[b.items.front()];
            suspect.readingError = b.error;
        } else {
            suspect.leg = network.modelLeg[b.items.front()];
            for (std::size_t i = 1; i < b.items.size(); ++i) {
                suspect.alsoLegs.push_back(network.modelLeg[b.items[i]]);
            }
            suspect.readingError = b.error;
        }
        // The first stands out from the rest: likely; the others possible.
        suspect.confidence =
            k == 0 ? SuspectLeg::Confidence::Likely : SuspectLeg::Confidence::Possible;
        suspect.explainsAll = k == 0;
        result.suspectLegs.push_back(std::move(suspect));
    }
    std::string line = "Loops closed by the program's own least-squares adjustment (" +
                       std::to_string(result.summary.loops) + " loops";
    if (adjustment.redundancy > 0) {
        line += ", misfit " + fixed(std::sqrt(adjustment.unitVariance), 2) +
                " times what the instrument's accuracy explains; " + std::to_string(report.tested) +
                " readings tested";
        line += report.suspects.empty()
                    ? ", none suspect"
                    : ", " + std::to_string(report.suspects.size()) + " suspect";
    }
    line += ").";
    if (!adjustment.converged) {
        line += " The adjustment did not settle in " + std::to_string(adjustment.iterations) +
                " steps: its positions are the last step's.";
    }
    result.messages.push_back(
        {adjustment.converged ? CaveMessage::Severity::Info : CaveMessage::Severity::Warning, line,
         std::nullopt, std::nullopt});
}

}  // namespace quavin::cave
