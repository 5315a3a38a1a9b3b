/*
 * Tests `applyCorrections`, which replays a layer of `Correction`s over a downloaded `Section` in
 * layer order. It yields one or more `CorrectedSection` parts, each holding the corrected shots,
 * per-shot originals, station notes and change lines. The same parts are then fed to `refusal`,
 * `canonical`, `insertion` and `insertedKeyAfter`, which judge a new correction against the
 * current state. Shots are addressed by `ShotKey{shot, sub}`: sub 0 is a downloaded shot, and a
 * nonzero sub is a shot typed in after it. Headings and pitches are stored in tenths of a degree,
 * so 200 prints as "20.0".
 */
#include "correctedsection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "correctionvalue.h"
#include "surveyprinters.h"

namespace quavin {
namespace {

using Kind = Correction::Kind;

// Builds a leg with equal in and out readings and a pitch of 50 tenths, so every leg prints pitch
// "5.0" and heading 100·n prints as n·10.0.
Shot leg(double length, int64_t heading, double depthIn, double depthOut) {
    Shot shot;
    shot.length = length;
    shot.headingIn = shot.headingOut = heading;
    shot.pitchIn = shot.pitchOut = 50;
    shot.depthIn = depthIn;
    shot.depthOut = depthOut;
    return shot;
}

// Four legs down a passage: stations 0 .. 4.
Section passage() {
    // The depths chain: each leg starts at the depth where the previous one ended, 1 to 5 m over
    // the five stations.
    Section section;
    section.name = "ABC";
    section.dateSurvey = LocalDateTime::fromCalendar(2026, 3, 1, 10, 0, 0);
    section.shots = {leg(5.0, 100, 1.0, 2.0), leg(4.0, 200, 2.0, 3.0), leg(3.0, 300, 3.0, 4.0),
                     leg(2.0, 400, 4.0, 5.0)};
    return section;
}

// The key's sub 0 picks the downloaded shot, and the station argument stays 0.
Correction set(int shot, ShotField field, std::string value) {
    return Correction{Kind::SetValue, ShotKey{shot, 0}, field, 0, std::move(value), {}};
}
// `field` is fixed at `Length` because shot-level kinds ignore it. `station` chooses between a
// shot's from-station (0) and to-station (1) for `StationNote`.
Correction onShot(Kind kind, ShotKey key, std::string value = {}, int station = 0) {
    return Correction{kind, key, ShotField::Length, station, std::move(value), {}};
}

// With no corrections there is a single part equal to the download. It has one note slot per
// station, that is the four shots plus one.
TEST(CorrectedSection, WithoutCorrectionsIsTheDownloadUnchanged) {
    const Section section = passage();
    const std::vector<CorrectedSection> parts = uncorrected(section);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].section, section);
    EXPECT_FALSE(parts[0].changed());
    EXPECT_EQ(parts[0].stationNotes.size(), 5u);
    EXPECT_EQ(changeLines(parts[0]), std::vector<std::string>{});
}

// Each kind on the four-leg passage: the corrected shots' lengths and the
// fields marked as corrected on the shot the correction names.
struct KindCase {
    // Names the case, and is also turned into the generated test name.
    const char* what;
    std::vector<Correction> layer;
    std::vector<double> lengths;  // of the corrected section's shots
    // Fields of shot 1, in the order its originals are listed, each having a recorded value that
    // the layer replaced.
    std::vector<ShotField> correctedOnShot1;
    std::vector<std::string> changes;
};

class EachKind : public testing::TestWithParam<KindCase> {};

// Each case replays its layer on the four-leg passage. It then compares the resulting lengths, the
// fields flagged on shot 1 and the human-readable change lines.
TEST_P(EachKind, GivesTheCorrectedShotsAndSaysWhatChanged) {
    const KindCase& c = GetParam();
    const std::vector<CorrectedSection> parts = applyCorrections(passage(), c.layer);
    ASSERT_EQ(parts.size(), 1u);
    std::vector<double> lengths;
    for (const Shot& shot : parts[0].section.shots) lengths.push_back(shot.length);
    EXPECT_EQ(lengths, c.lengths);
    std::vector<ShotField> corrected;
    // `shots` indexes corrected shots by position, so `[1]` is the second shot. With insertion or
    // deletion at index 0, that could be a different shot.
    for (const auto& original : parts[0].shots[1].originals) corrected.push_back(original.field);
    EXPECT_EQ(corrected, c.correctedOnShot1);
    EXPECT_EQ(changeLines(parts[0]), c.changes);
}

// Readings that are only checks are corrected but marked as not placing the leg. Setting a value
// back to what was downloaded clears the correction, and so do undoing a delete or reversing
// twice. Reversing swaps the in/out depths, turns the headings by 180 degrees (20.0 becomes 200.0)
// and negates the pitches. Inserts sort by key, so {-1,1} comes first and {0,1} comes before
// {0,2}. Their change lines number stations by their corrected position. A section revert discards
// every earlier correction, but not later ones. Corrections naming a missing shot, a missing
// anchor or a sub-0 insert are skipped.
INSTANTIATE_TEST_SUITE_P(
    Layers, EachKind,
    testing::Values(
        KindCase{"set",
                 {set(1, ShotField::Length, "4.50")},
                 {5.0, 4.5, 3.0, 2.0},
                 {ShotField::Length},
                 {"shot 1-2: length 4.50 was 4.00"}},
        KindCase{"set check readings, which place nothing",
                 {set(1, ShotField::HeadingIn, "25"), set(1, ShotField::PitchOut, "4"),
                  set(1, ShotField::HeadingOut, "21")},
                 {5.0, 4.0, 3.0, 2.0},
                 {ShotField::HeadingIn, ShotField::HeadingOut, ShotField::PitchOut},
                 {"shot 1-2: headingIn 25.0 was 20.0 (a check reading: the leg uses headingOut), "
                  "headingOut 21.0 was 20.0, pitchOut 4.0 was 5.0 (a check reading: the leg's "
                  "slope comes from its depths)"}},
        KindCase{"set back to the recorded value is no correction",
                 {set(1, ShotField::Length, "4.50"), set(1, ShotField::Length, "4.00")},
                 {5.0, 4.0, 3.0, 2.0},
                 {},
                 {}},
        KindCase{"revert value",
                 {set(1, ShotField::Length, "4.50"), set(1, ShotField::Type, "EOC"),
                  Correction{Kind::RevertValue, {1, 0}, ShotField::Length, 0, "4.00", "4.50"}},
                 {5.0, 4.0, 3.0, 2.0},
                 {ShotField::Type},
                 {"shot 1-2: type EOC was STD"}},
        KindCase{"delete",
                 {onShot(Kind::DeleteShot, {1, 0})},
                 {5.0, 3.0, 2.0},
                 {},
                 {"shot deleted at station 1, was type=STD length=4.00 headingIn=20.0 "
                  "headingOut=20.0 pitchIn=5.0 pitchOut=5.0 depthIn=2.00 depthOut=3.00 left=0.00 "
                  "right=0.00 up=0.00 down=0.00"}},
        KindCase{"delete and restore",
                 {onShot(Kind::DeleteShot, {1, 0}), onShot(Kind::RestoreShot, {1, 0})},
                 {5.0, 4.0, 3.0, 2.0},
                 {},
                 {}},
        KindCase{"reverse",
                 {onShot(Kind::ReverseShot, {1, 0})},
                 {5.0, 4.0, 3.0, 2.0},
                 {ShotField::HeadingIn, ShotField::HeadingOut, ShotField::PitchIn,
                  ShotField::PitchOut, ShotField::DepthIn, ShotField::DepthOut},
                 {"shot 1-2 reversed: headingIn 200.0 was 20.0, headingOut 200.0 was 20.0, "
                  "pitchIn -5.0 was 5.0, pitchOut -5.0 was 5.0, depthIn 3.00 was 2.00, depthOut "
                  "2.00 was 3.00"}},
        KindCase{"reverse twice",
                 {onShot(Kind::ReverseShot, {1, 0}), onShot(Kind::ReverseShot, {1, 0})},
                 {5.0, 4.0, 3.0, 2.0},
                 {},
                 {}},
        KindCase{"insert, ordered by key",
                 {onShot(Kind::InsertShot, {0, 2}, "length=0.7"),
                  onShot(Kind::InsertShot, {0, 1}, "length=0.6"),
                  onShot(Kind::InsertShot, {-1, 1}, "length=0.5")},
                 {0.5, 5.0, 0.6, 0.7, 4.0, 3.0, 2.0},
                 {},
                 {"shot 0-1 typed by hand", "shot 2-3 typed by hand", "shot 3-4 typed by hand"}},
        KindCase{"revert shot",
                 {set(1, ShotField::Length, "4.50"), onShot(Kind::ReverseShot, {1, 0}),
                  onShot(Kind::DeleteShot, {1, 0}), onShot(Kind::RevertShot, {1, 0})},
                 {5.0, 4.0, 3.0, 2.0},
                 {},
                 {}},
        KindCase{
            "revert section",
            {set(1, ShotField::Length, "4.50"), onShot(Kind::InsertShot, {0, 1}, "length=1"),
             onShot(Kind::SplitSection, {2, 0}, "ABD"), onShot(Kind::RenameSection, {0, 0}, "X"),
             onShot(Kind::StationNote, {2, 0}, "A: big"), onShot(Kind::RevertSection, {0, 0}),
             set(3, ShotField::Length, "2.10")},
            {5.0, 4.0, 3.0, 2.1},
            {},
            {"shot 3-4: length 2.10 was 2.00"}},
        KindCase{"corrections of shots the section lacks pass over",
                 {set(9, ShotField::Length, "1.00"), onShot(Kind::InsertShot, {7, 1}, "length=1"),
                  onShot(Kind::InsertShot, {0, 0}, "length=1"), onShot(Kind::DeleteShot, {0, 3})},
                 {5.0, 4.0, 3.0, 2.0},
                 {},
                 {}}),
    [](const auto& info) {
        // gtest names may only hold letters, digits and underscores, so every other character of
        // `what` becomes '_'.
        std::string name = info.param.what;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

// Splitting at shot 2 with station 2 ends the first part at station 2. The second part starts
// there, so each part of two shots has three note slots.
TEST(CorrectedSection, SplitGivesTwoSectionsThatShareTheStation) {
    const std::vector<Correction> layer{
        onShot(Kind::SplitSection, {2, 0}, "ABD", 2),
        onShot(Kind::RenameSection, {3, 0}, "Lower"),  // names the part holding shot 3
        set(3, ShotField::Length, "2.50"),             // a shot of the second part, by its key
        onShot(Kind::StationNote, {2, 0}, "B: low crawl"),
        onShot(Kind::StationNote, {1, 0}, "C", 1),  // shot 1's to-station: the end of the first
    };
    // Later corrections in the layer still address shots by their original keys. Each one is
    // routed to whichever part now holds that shot.
    const std::vector<CorrectedSection> parts = applyCorrections(passage(), layer);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].section.name, "ABC");
    EXPECT_EQ(parts[0].section.shots.size(), 2u);
    EXPECT_EQ(parts[1].section.name, "Lower");
    // `part` is the zero-based index of the piece, and the first piece keeps the original name.
    EXPECT_EQ(parts[1].part, 1);
    EXPECT_EQ(parts[1].section.dateSurvey, passage().dateSurvey);
    ASSERT_EQ(parts[1].section.shots.size(), 2u);
    EXPECT_EQ(parts[1].section.shots[1].length, 2.5);
    // The new part's first shot is downloaded shot 2, whose depthIn of 3.0 is the depth at the
    // shared station.
    EXPECT_EQ(parts[1].section.shots[0].depthIn, 3.0);  // the split station's depth
    EXPECT_EQ(parts[0].stationNotes, (std::vector<std::string>{"", "", "C"}));
    EXPECT_EQ(parts[1].stationNotes, (std::vector<std::string>{"B: low crawl", "", ""}));
    EXPECT_EQ(changeLines(parts[1]), (std::vector<std::string>{"split off ABC as downloaded",
                                                               "shot 1-2: length 2.50 was 2.00"}));
    // The notes go to the exports on their own, where they belong.
    EXPECT_EQ(notesOf(parts[1]).stations, parts[1].stationNotes);
    EXPECT_EQ(notesOf(parts[0]).station(2), "C");
    EXPECT_TRUE(parts[0].changed());
}

// Notes are keyed to a shot and one of its two stations, not to a station number. Deleting shot 0
// moves shot 2 to station 1, and inserting after shot 1 moves it back to station 2.
TEST(CorrectedSection, StationNotesFollowTheirShotAcrossDeletesAndInserts) {
    const Section section = passage();
    std::vector<Correction> layer{onShot(Kind::StationNote, {2, 0}, "A: draughting")};
    EXPECT_EQ(applyCorrections(section, layer)[0].stationNotes[2], "A: draughting");
    layer.push_back(onShot(Kind::DeleteShot, {0, 0}));
    layer.push_back(onShot(Kind::InsertShot, {1, 1}, "length=1"));
    // The layer now has the note, a delete of shot 0 and an insert at {1,1}. The shots run 1,
    // {1,1}, 2, 3, so there are five stations, numbered 0 to 4.
    const CorrectedSection part = applyCorrections(section, layer)[0];
    EXPECT_EQ(part.stationNotes[1], "");
    EXPECT_EQ(part.stationNotes[2], "A: draughting");  // shot 2 now starts at station 2 again
    // `stationRef` maps a station number back to the shot key and end that carry it. Station 2 is
    // the from-station of shot {2,0}.
    const auto ref = part.stationRef(2);
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->shot, (ShotKey{2, 0}));
    EXPECT_FALSE(ref->toStation);
    // The last station belongs only to the last shot's to-station. Past the end, `stationRef`
    // returns nothing.
    EXPECT_EQ(part.stationRef(4)->shot, (ShotKey{3, 0}));
    EXPECT_TRUE(part.stationRef(4)->toStation);
    EXPECT_FALSE(part.stationRef(5));
}

// However many times a field is set, its original remains the downloaded text. Only the shot's
// current value moves.
TEST(CorrectedSection, TheShotAsDownloadedStaysTheOriginalOfEveryLaterCorrection) {
    const std::vector<Correction> layer{set(0, ShotField::HeadingOut, "15.0"),
                                        set(0, ShotField::HeadingOut, "16.0"),
                                        set(0, ShotField::Note, "blunder?")};
    const CorrectedShot shot = applyCorrections(passage(), layer)[0].shots[0];
    ASSERT_TRUE(shot.original(ShotField::HeadingOut));
    EXPECT_EQ(*shot.original(ShotField::HeadingOut), "10.0");
    // "16.0" degrees is stored as 160 tenths.
    EXPECT_EQ(shot.shot.headingOut, 160);
    EXPECT_EQ(shot.note, "blunder?");
    EXPECT_TRUE(shot.corrected(ShotField::Note));
    EXPECT_FALSE(shot.corrected(ShotField::HeadingIn));
}

// One correction checked against a section that already has shot 2 deleted and shot 1's Up
// corrected.
struct RefusalCase {
    Correction correction;
    std::string reasonPart;  // "" when allowed
};

class Refusal : public testing::TestWithParam<RefusalCase> {};

// An empty `reasonPart` expects no refusal. Otherwise the refusal must contain it.
TEST_P(Refusal, SaysWhyACorrectionCannotBeMade) {
    // The passage with shot 2 deleted and shot 1 corrected.
    const std::vector<CorrectedSection> current = applyCorrections(
        passage(), std::vector{onShot(Kind::DeleteShot, {2, 0}), set(1, ShotField::Up, "1.5")});
    // `refusal` judges the correction against the current corrected parts, not against the
    // download.
    const std::optional<std::string> reason = refusal(current, GetParam().correction);
    if (GetParam().reasonPart.empty()) {
        EXPECT_FALSE(reason) << *reason;
    } else {
        ASSERT_TRUE(reason);
        EXPECT_NE(reason->find(GetParam().reasonPart), std::string::npos) << *reason;
    }
}

// Headings must be below 360 and depths must lie within their range. A delete or restore must
// match the shot's current state, an insert needs a nonzero sub, an existing anchor and numeric
// fields, and a split cannot be at the section's first shot. Names and notes may not contain CR or
// LF. A revert must have something corrected to undo, which is why shot 0's Up and shot 3 are
// refused while shot 1's Up is allowed.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refusal,
    testing::Values(
        RefusalCase{set(0, ShotField::HeadingIn, "360"), "heading"},
        RefusalCase{set(0, ShotField::DepthIn, "400"), "depths"},
        RefusalCase{set(0, ShotField::HeadingIn, "359.9"), ""},
        RefusalCase{set(8, ShotField::Length, "1"), "no such shot"},
        RefusalCase{onShot(Kind::DeleteShot, {2, 0}), "already deleted"},
        RefusalCase{onShot(Kind::RestoreShot, {1, 0}), "not deleted"},
        RefusalCase{onShot(Kind::RestoreShot, {2, 0}), ""},
        RefusalCase{onShot(Kind::InsertShot, {1, 0}, "length=1"), "new key"},
        RefusalCase{onShot(Kind::InsertShot, {9, 1}, "length=1"), "no shot to insert after"},
        RefusalCase{onShot(Kind::InsertShot, {1, 1}, "length=x"), "not a number"},
        RefusalCase{onShot(Kind::InsertShot, {-1, 1}, "length=1"), ""},
        RefusalCase{onShot(Kind::SplitSection, {0, 0}, "X"), "not at its ends"},
        RefusalCase{onShot(Kind::SplitSection, {1, 0}, ""), "cannot be empty"},
        RefusalCase{onShot(Kind::SplitSection, {1, 0}, "X"), ""},
        RefusalCase{onShot(Kind::RenameSection, {0, 0}, "A\nB"), "line break"},
        RefusalCase{onShot(Kind::StationNote, {0, 0}, "A: wet\r"), "line break"},
        RefusalCase{Correction{Kind::RevertValue, {0, 0}, ShotField::Up, 0, {}, {}}, "as recorded"},
        RefusalCase{Correction{Kind::RevertValue, {1, 0}, ShotField::Up, 0, {}, {}}, ""},
        RefusalCase{onShot(Kind::RevertShot, {3, 0}), "as recorded"},
        RefusalCase{onShot(Kind::RevertSection, {0, 0}), ""}));

// `insertion` builds an `InsertShot` after shot 1, using the next free sub, {1,1}. Without typed
// depths, the shot takes shot 1's end depth for both ends.
TEST(CorrectedSection, AShotTypedByHandStartsAtItsStationsDepth) {
    const std::vector<CorrectedSection> current = uncorrected(passage());
    const Correction after1 = insertion(current, 1, "length=2 headingIn=90");
    EXPECT_EQ(after1.shot, (ShotKey{1, 1}));
    const CorrectedSection part = applyCorrections(passage(), std::vector{after1})[0];
    EXPECT_EQ(part.section.shots[2].depthIn, 3.0);  // shot 1 ends at 3 m
    EXPECT_EQ(part.section.shots[2].depthOut, 3.0);
    // With no headingOut typed, it copies headingIn: 90 degrees gives 900 tenths.
    EXPECT_EQ(part.section.shots[2].headingOut, 900);
    // Anchor -1 means before the first shot. Depths that are typed are kept as typed.
    const Correction first = insertion(current, -1, "length=1 depthIn=0.5 depthOut=1");
    const CorrectedSection typed = applyCorrections(passage(), std::vector{first})[0];
    EXPECT_EQ(typed.section.shots[0].depthIn, 0.5);
    EXPECT_EQ(typed.section.shots[0].depthOut, 1.0);
}

// `canonical` rewrites a correction into its stored form and fills in `previous` with the value it
// replaces in the current parts.
TEST(CorrectedSection, CanonicalFormAndWhatWasReplaced) {
    const std::vector<CorrectedSection> current =
        applyCorrections(passage(), std::vector{set(1, ShotField::Length, "4.50")});
    // The current value is the corrected "4.50", not the downloaded "4.00".
    EXPECT_EQ(canonical(current, set(1, ShotField::Length, "4.5")).previous, "4.50");
    EXPECT_EQ(canonical(current, set(0, ShotField::HeadingIn, "7")).value, "7.0");
    // A value revert takes its new value from the download and its previous value from the current
    // correction.
    const Correction revert =
        canonical(current, Correction{Kind::RevertValue, {1, 0}, ShotField::Length, 0, {}, {}});
    EXPECT_EQ(revert.value, "4.00");
    EXPECT_EQ(revert.previous, "4.50");
    EXPECT_EQ(canonical(current, onShot(Kind::RenameSection, {0, 0}, "New")).previous, "ABC");
    // `insertedKeyAfter` returns the next unused sub after a shot: {1,1} when none exists, and
    // {1,2} once {1,1} is taken.
    EXPECT_EQ(insertedKeyAfter(current, 1), (ShotKey{1, 1}));
    const std::vector<CorrectedSection> inserted =
        applyCorrections(passage(), std::vector{onShot(Kind::InsertShot, {1, 1}, "length=1")});
    EXPECT_EQ(insertedKeyAfter(inserted, 1), (ShotKey{1, 2}));
}

}  // namespace
}  // namespace quavin
