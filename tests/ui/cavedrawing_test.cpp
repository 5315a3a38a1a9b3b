// The cave view's pure parts: layout, label placement, picking, and the texts
// the caver reads about a station, the loops, the messages and the warnings.
#include <gtest/gtest.h>

#include <set>

#include "cavedrawing.h"
#include "cavesample.h"
#include "stationdepth.h"
#include "stationpicker.h"

namespace quavin {
namespace {

using test::makeSampleCave;
using test::SampleCaveShape;

TEST(CaveLayout, StationsJoinsFixedPointsAndColoursFollowTheResult) {
    const auto sample = makeSampleCave({.sections = 5, .shotsPerSection = 4, .loops = 1});
    const CaveLayout layout = layOutCave(sample.cave, sample.result);
    ASSERT_EQ(layout.plan.size(), sample.result.stations.size());
    ASSERT_EQ(layout.legSection.size(), sample.result.legs.size());
    // One station per shot plus the entrance: each later section starts on a join.
    EXPECT_EQ(layout.plan.size(), 5u * 4u + 1u);
    EXPECT_EQ(layout.fixed, std::vector<std::size_t>{0});
    EXPECT_FALSE(layout.joins.empty());
    for (const std::size_t j : layout.joins) EXPECT_GE(sample.result.stations[j].refs.size(), 2u);
    // The cave's own section order gives the colours; each leg takes its section's.
    ASSERT_EQ(layout.sections.size(), 5u);
    for (std::size_t i = 0; i < sample.result.legs.size(); ++i)
        EXPECT_EQ(layout.sections[layout.legSection[i]], sample.result.legs[i].sectionId);
    const cave::ResultStation& last = sample.result.stations.back();
    EXPECT_EQ(layout.plan.back(), QPointF(last.position.east, last.position.north));
    EXPECT_EQ(layout.profile.back(), QPointF(last.profileX, last.position.up));
    EXPECT_FALSE(layout.planBox.empty);
}

// A section joined to nothing hangs from its own origin, on the entrance:
// the window draws it east of the cave, in grey, as the map does.
TEST(CaveLayout, ASectionJoinedToNothingIsDrawnBesideTheCaveInGrey) {
    cave::Cave c;
    for (const int64_t id : {1, 2}) {
        cave::CaveSection section;
        section.sectionId = id;
        section.surveyName = "P0" + std::to_string(id);
        c.sections.push_back(section);
    }
    cave::CaveResult result;
    const auto station = [&](int64_t section, int n, double east) {
        cave::ResultStation s;
        s.refs = {{section, n}};
        s.position = {east, 0.0, 0.0};
        result.stations.push_back(s);
    };
    station(1, 0, 0.0);
    station(1, 1, 30.0);
    station(2, 0, 0.0);
    station(2, 1, 5.0);
    result.legs = {{0, 1, 1, 0}, {2, 3, 2, 0}};
    result.unconnectedSections = {2};
    const CaveLayout layout = layOutCave(c, result);
    EXPECT_EQ(layout.plan[0], QPointF(0.0, 0.0));
    EXPECT_EQ(layout.plan[1], QPointF(30.0, 0.0));
    EXPECT_EQ(layout.plan[2], QPointF(40.0, 0.0));
    EXPECT_EQ(layout.plan[3], QPointF(45.0, 0.0));
    EXPECT_EQ(layout.looseSection, (std::vector<bool>{false, true}));
}

// The join picker offers every station the other sections have, and only those.
TEST(JoinCandidates, AreTheStationsOfTheOtherSectionsThatExist) {
    const auto legOf = [](double length) {
        Shot shot;
        shot.length = length;
        return shot;
    };
    cave::Cave c;
    const struct {
        int64_t id;
        const char* name;
        std::vector<Shot> shots;
    } sections[] = {
        {1, "P01", {legOf(5.0), legOf(4.0)}},  // the one joined
        {2, "P02", {legOf(5.0), legOf(4.0), legOf(3.0), Shot{.typeShot = TypeShot::EOC}}},
        {3, "P03", {legOf(5.0), legOf(4.0)}},  // ended by an end byte
        {4, "P04", {legOf(2.0), Shot{.typeShot = TypeShot::EOC, .length = 1.5}}},  // measured end
        {5, "P05", {}},
    };
    for (const auto& s : sections) {
        cave::CaveSection section;
        section.sectionId = s.id;
        section.surveyName = s.name;
        section.section.shots = s.shots;
        c.sections.push_back(section);
    }
    QStringList names;
    for (const StationChoice& choice : joinCandidates(c, 1)) names << choice.name;
    EXPECT_EQ(names.join(QLatin1Char(' ')),
              QStringLiteral("P02.0 P02.1 P02.2 P02.3 P03.0 P03.1 P03.2 P04.0 P04.1 P04.2"));
}

// Where extend broke a loop one station stands at two places along the
// profile: the leg that reaches its second place is drawn there, its own
// length, not back to the station's first place.
TEST(CaveLayout, TheProfileDrawsEachLegBetweenItsOwnEnds) {
    auto sample = makeSampleCave({.sections = 2, .shotsPerSection = 3});
    cave::ResultLeg& broken = sample.result.legs.back();
    const double from = sample.result.stations[broken.from].profileX;
    broken.profile = cave::ProfileEnds{from, from + 7.5};
    const CaveLayout layout = layOutCave(sample.cave, sample.result);
    ASSERT_EQ(layout.profileLegs.size(), sample.result.legs.size());
    const QLineF drawn = layout.profileLegs.back();
    EXPECT_EQ(drawn.p1(), QPointF(from, sample.result.stations[broken.from].position.up));
    EXPECT_EQ(drawn.p2(), QPointF(from + 7.5, sample.result.stations[broken.to].position.up));
    EXPECT_GE(layout.profileBox.maxX, from + 7.5);
    // A leg without ends of its own runs between its stations.
    const cave::ResultLeg& plain = sample.result.legs.front();
    EXPECT_EQ(layout.profileLegs.front().p2(), layout.profile[plain.to]);
}

TEST(CaveLayout, AnEmptyResultLaysOutNothing) {
    const CaveLayout layout = layOutCave(cave::Cave{}, cave::CaveResult{});
    EXPECT_TRUE(layout.plan.empty());
    EXPECT_TRUE(layout.planBox.empty);
}

TEST(SectionColour, NeighboursDifferAndNoneIsTheLoopRed) {
    for (std::size_t i = 0; i < 500; ++i) {
        const QColor c = sectionColour(i);
        const QColor next = sectionColour(i + 1);
        EXPECT_GT(std::abs(c.hue() - next.hue()) + std::abs(c.value() - next.value()), 30) << i;
        // 40..320 degrees, give or take the degree lost in rounding to bytes.
        EXPECT_TRUE(c.hue() >= 39 && c.hue() <= 321) << i << " hue " << c.hue();
    }
}

TEST(PlaceLabels, KeepsTheFirstOfOverlappingBoxes) {
    struct Case {
        const char* what;
        std::vector<QRectF> boxes;
        std::vector<std::size_t> placed;
    };
    const std::vector<Case> cases = {
        {"none", {}, {}},
        {"apart", {{0, 0, 10, 10}, {20, 0, 10, 10}}, {0, 1}},
        {"overlap", {{0, 0, 10, 10}, {5, 5, 10, 10}, {30, 30, 5, 5}}, {0, 2}},
        {"second blocked, third free of the first",
         {{0, 0, 40, 10}, {30, 0, 40, 10}, {60, 0, 10, 10}},
         {0, 2}},
        {"far apart in other cells", {{-1000, -1000, 50, 12}, {1000, 1000, 50, 12}}, {0, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(placeLabels(c.boxes), c.placed) << c.what;
}

TEST(PlaceLabels, ThousandsOfStationsShowAReadableFewWithoutOverlap) {
    std::vector<QRectF> boxes;
    for (int i = 0; i < 10000; ++i) boxes.emplace_back(i * 0.3, (i % 50) * 0.5, 40.0, 12.0);
    const auto placed = placeLabels(boxes);
    ASSERT_FALSE(placed.empty());
    EXPECT_LT(placed.size(), 300u);
    for (std::size_t a = 0; a < placed.size(); ++a) {
        for (std::size_t b = a + 1; b < placed.size(); ++b)
            EXPECT_FALSE(boxes[placed[a]].intersects(boxes[placed[b]]));
    }
}

TEST(NearestStation, PicksTheClosestWithinTheRadius) {
    const std::vector<QPointF> screen = {{10, 10}, {14, 10}, {100, 100}};
    EXPECT_EQ(nearestStation(screen, {13, 10}, 8.0), 1u);
    EXPECT_EQ(nearestStation(screen, {9, 9}, 8.0), 0u);
    EXPECT_FALSE(nearestStation(screen, {50, 50}, 8.0));
    EXPECT_FALSE(nearestStation({}, {0, 0}, 8.0));
}

TEST(StationDetails, NameSectionsDepthAndTheShotsThatReachIt) {
    const auto sample = makeSampleCave({.sections = 3, .shotsPerSection = 3, .loops = 0});
    const cave::CaveResult& r = sample.result;
    // Station 2 of P01: reached by shot 1, left by shot 2.
    const StationDetails d = describeStation(sample.cave, r, 2);
    EXPECT_EQ(d.name, QStringLiteral("P01.2"));
    EXPECT_EQ(d.sections.first(), QStringLiteral("P01"));
    EXPECT_DOUBLE_EQ(d.depth, -r.stations[2].position.up);  // the entrance is at up 0
    ASSERT_GE(d.shots.size(), 2);
    EXPECT_TRUE(d.shots[0].startsWith(QStringLiteral("P01 shot 1: P01.1 to P01.2, ")))
        << d.shots[0].toStdString();
    EXPECT_TRUE(d.shots[1].startsWith(QStringLiteral("P01 shot 2: P01.2 to P01.3, ")));
    const QString text = stationDetailsText(d);
    EXPECT_TRUE(text.contains(QStringLiteral("Depth "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("East ")));

    const StationDetails entrance = describeStation(sample.cave, r, 0);
    EXPECT_TRUE(entrance.entrance);
    EXPECT_DOUBLE_EQ(entrance.depth, 0.0);
    EXPECT_TRUE(stationDetailsText(entrance).contains(QStringLiteral("The entrance")));
    // A station past the end describes nothing rather than reading out of range.
    EXPECT_TRUE(describeStation(sample.cave, r, r.stations.size()).name.isEmpty());
}

TEST(StationDetails, DepthIsBelowTheEntranceAtItsAltitude) {
    cave::CaveResult r;
    r.stations.resize(2);
    r.stations[0].position.up = 1520.0;
    r.stations[0].entrance = true;
    r.stations[1].position.up = 1482.5;
    r.legs = {{0, 1, 1, 0}};
    // No section reads these stations under water: dry, below the entrance.
    EXPECT_DOUBLE_EQ(cave::stationDepths(cave::Cave{}, r)[1], 37.5);
    EXPECT_DOUBLE_EQ(cave::stationDepths(cave::Cave{}, r)[0], 0.0);
}

TEST(CaveTexts, LoopsMessagesAndSummary) {
    const auto sample = makeSampleCave({.sections = 6, .shotsPerSection = 8, .loops = 2});
    const cave::CaveResult& r = sample.result;
    ASSERT_EQ(r.loops.size(), 2u);
    cave::Loop loop;
    loop.error = 2.345;
    loop.percent = 4.06;
    EXPECT_EQ(misclosureText(loop), QStringLiteral("2.35 m (4.1 %)"));
    EXPECT_TRUE(loopLine(r, 0).startsWith(QStringLiteral("1: ")));
    EXPECT_TRUE(loopLine(r, 5).isEmpty());

    struct Case {
        cave::CaveMessage message;
        const char* line;
    };
    const std::vector<Case> cases = {
        {{cave::CaveMessage::Severity::Warning, "Unused fixed point", 101, "P02.2"},
         "Warning in P02 at P02.2: Unused fixed point"},
        {{cave::CaveMessage::Severity::Error, "Syntax error", 777, std::nullopt},
         "Error in section 777: Syntax error"},
        {{cave::CaveMessage::Severity::Info, "3 loops", std::nullopt, std::nullopt},
         "Note: 3 loops"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(messageLine(sample.cave, c.message), QString::fromUtf8(c.line));

    cave::CaveSummary summary{1234.56, 1100.04, 87.26, 1, 3.21};
    EXPECT_EQ(summaryTexts(summary),
              QStringList({"Length 1234.6 m", "Horizontal 1100.0 m", "Vertical range 87.3 m",
                           "1 loop", "Worst misclosure 3.2 %"}));
    // Without loops there is no misclosure to speak of, rather than a misleading 0.0 %.
    EXPECT_EQ(summaryTexts(cave::CaveSummary{}).back(), QStringLiteral("Worst misclosure \u2014"));
    // Without Survex the loops are open: our own traverse's figure, or none.
    cave::CaveSummary open = summary;
    open.loopsOpen = true;
    EXPECT_EQ(summaryTexts(open).back(), QStringLiteral("Worst misclosure 3.2 % (not closed)"));
    open.loopsUnmeasured = 1;
    EXPECT_EQ(summaryTexts(open).back(), QStringLiteral("Worst misclosure unknown (not closed)"));
}

TEST(CaveNotices, SayWhatTheCaverMustKnow) {
    struct Case {
        const char* what;
        SampleCaveShape shape;
        std::vector<const char*> starts;
    };
    const std::vector<Case> cases = {
        {"all well", {}, {}},
        {"without Survex", {.closedBySurvex = false}, {"Loops are not closed"}},
        {"declination not set", {.declinationSet = false}, {"The declination is not set"}},
        {"unconnected", {.sections = 5, .unconnected = 2}, {"Not connected"}},
        {"all three",
         {.sections = 5, .unconnected = 1, .closedBySurvex = false, .declinationSet = false},
         {"Loops are not closed", "The declination is not set", "Not connected"}},
    };
    for (const Case& c : cases) {
        const auto sample = makeSampleCave(c.shape);
        // The depth legend says what the depths are measured from; it warns of nothing.
        QStringList notices = caveNotices(sample.cave, sample.result);
        notices.removeIf([](const QString& notice) {
            return notice.startsWith(QStringLiteral("Depths below the water surface"));
        });
        ASSERT_EQ(notices.size(), static_cast<int>(c.starts.size()))
            << c.what << ": " << notices.join(QStringLiteral(" | ")).toStdString();
        for (std::size_t i = 0; i < c.starts.size(); ++i)
            EXPECT_TRUE(notices[static_cast<int>(i)].startsWith(QString::fromUtf8(c.starts[i])))
                << c.what << ": " << notices[static_cast<int>(i)].toStdString();
    }
    const auto survexless = makeSampleCave({.closedBySurvex = false});
    EXPECT_TRUE(caveNotices(survexless.cave, survexless.result)
                    .first()
                    .contains(QStringLiteral("apt install survex")));
    // When cavern refused the cave, the notice gives its reason, not "install Survex".
    auto refused = makeSampleCave({.closedBySurvex = false});
    refused.result.messages.push_back({cave::CaveMessage::Severity::Warning,
                                       "Loops are not closed: cavern could not process the cave",
                                       std::nullopt, std::nullopt});
    EXPECT_EQ(caveNotices(refused.cave, refused.result).first(),
              QStringLiteral("Loops are not closed: cavern could not process the cave"));
    EXPECT_EQ(notClosedMessage(refused.result), &refused.result.messages.back());
    EXPECT_EQ(notClosedMessage(makeSampleCave({}).result), nullptr);
    // Automatic declination that only Survex would have applied.
    auto magnetic = makeSampleCave({.closedBySurvex = false});
    magnetic.result.declinationNotApplied = true;
    EXPECT_TRUE(caveNotices(magnetic.cave, magnetic.result)
                    .contains(QStringLiteral(
                        "Automatic declination is not applied: Survex computes it, so without "
                        "it the headings of those trips are magnetic and the map is not true to "
                        "north.")));
    // A reference whose station is gone is named first, in the caver's words.
    auto lost = makeSampleCave({});
    lost.cave.referenceWarnings.push_back(
        {cave::ReferenceWarning::Kind::Join, 3,
         "join P02.0 = P01.13: station P01.13 no longer exists (shot deleted)"});
    EXPECT_EQ(caveNotices(lost.cave, lost.result).first(),
              QStringLiteral("Warning: join P02.0 = P01.13: station P01.13 no longer exists "
                             "(shot deleted)."));
    const auto apart = makeSampleCave({.sections = 5, .unconnected = 2});
    EXPECT_TRUE(caveNotices(apart.cave, apart.result).first().endsWith(QStringLiteral("P04, P05")));
}

}  // namespace
}  // namespace quavin
