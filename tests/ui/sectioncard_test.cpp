#include "sectioncard.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <memory>

#include "sectionsvg.h"

namespace quavin {
namespace {

// The card paints with fonts and widgets, so the whole test runs inside one
// QApplication (on the offscreen platform that ctest selects).
class WidgetEnvironment : public ::testing::Environment {
public:
    void SetUp() override { app_ = std::make_unique<QApplication>(argc_, argv_); }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[20] = "sectioncard_test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new WidgetEnvironment);

Section exampleSection() {
    Section section;
    section.name = "P01";
    section.dateSurvey = LocalDateTime{2023, 6, 5, 14, 30};
    Shot ahead;
    ahead.length = 10.0;
    Shot drop;
    drop.length = 5.0;
    drop.depthOut = 3.0;
    drop.headingOut = 900;
    section.shots = {ahead, drop};
    return section;
}

int opaquePixels(const QImage& image, const QRect& area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) count += qAlpha(image.pixel(x, y)) > 0;
    }
    return count;
}

TEST(SectionCard, HoldsTheMetrePlanAndTheSketchOfItsDisplayPlan) {
    const Section section = exampleSection();
    const SectionCard card(section);
    EXPECT_EQ(&card.section(), &section);
    EXPECT_EQ(card.mapSurvey().points, (std::vector<Point>{{0.0, 0.0}, {0.0, 10.0}, {-4.0, 10.0}}));
    EXPECT_NE(card.svgString().find("points=\"182.2,3.0 182.2,259.0 79.8,259.0\""),
              std::string::npos);
    EXPECT_EQ(card.svgString(), buildSVG(card.mapSurvey().buildDisplayMap()));
}

TEST(SectionCard, PictureIsTheDrawnSketchSizedForTheScreen) {
    const Section section = exampleSection();
    for (const qreal ratio : {1.0, 2.0}) {
        const QImage picture = SectionCard(section, ratio).picture();
        const int side = qRound(200 * ratio);
        ASSERT_EQ(picture.size(), QSize(side, side)) << ratio;
        EXPECT_EQ(picture.deviceIndependentSize(), QSizeF(200, 200));
        EXPECT_GT(opaquePixels(picture, picture.rect()), side * side / 2) << ratio;
        // The viewBox starts 2 units before the frame: the corner stays clear.
        EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0);
    }
}

// The display plan reaches 259 and each circle 3 more, past the SVG's own
// view box (256): the picture takes all of it in, so nothing touches its
// edge, and the last station's circle (at the bottom) is drawn.
TEST(SectionCard, PictureHoldsEveryPointAndCircleWhole) {
    const Section section = exampleSection();
    const QImage picture =
        SectionCard(section, 1.0).picture().convertToFormat(QImage::Format_ARGB32);
    const int last = picture.width() - 1;
    int edge = 0;
    for (int i = 0; i <= last; ++i) {
        for (const QPoint p : {QPoint(i, 0), QPoint(i, last), QPoint(0, i), QPoint(last, i)}) {
            edge += qAlpha(picture.pixel(p)) > 40;
        }
    }
    EXPECT_EQ(edge, 0);
    int redNearBottom = 0;
    for (int y = last - 8; y < last; ++y) {
        for (int x = 0; x <= last; ++x) {
            const QRgb c = picture.pixel(x, y);
            redNearBottom += qAlpha(c) > 40 && qRed(c) > 2 * qGreen(c) + 20;
        }
    }
    EXPECT_GT(redNearBottom, 0);
}

struct TextCase {
    std::string name;
    int shots;
    bool endMark;  // the last shot is the end mark, which is no shot
    LocalDateTime date;
    QString title;
    QString subtitle;
    QString trailing;
};

class CardTexts : public ::testing::TestWithParam<TextCase> {};

TEST_P(CardTexts, ShowNameShotCountAndDate) {
    const TextCase& c = GetParam();
    Section section;
    section.name = c.name;
    section.shots.resize(static_cast<std::size_t>(c.shots), Shot{.length = 1.0});
    if (c.endMark) section.shots.back() = Shot{.typeShot = TypeShot::EOC};
    section.dateSurvey = c.date;
    const SectionCard card(section);
    EXPECT_EQ(card.title(), c.title);
    EXPECT_EQ(card.subtitle(), c.subtitle);
    EXPECT_EQ(card.trailing(), c.trailing);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CardTexts,
    ::testing::Values(TextCase{"P01", 2, true, {2023, 6, 5, 14, 30}, "P01", "#1", "2023-06-05"},
                      TextCase{"A B", 5, true, {999, 12, 31, 23, 59}, "A B", "#4", "0999-12-31"},
                      TextCase{std::string("\0\x1f"
                                           "Z",
                                           3),
                               3,
                               false,
                               {2024, 1, 1},
                               "\uFFFD\uFFFDZ",
                               "#3",
                               "2024-01-01"},
                      // Not what the decoder makes, but a card must not fail on it.
                      TextCase{"", 0, false, {2024, 2, 29}, "", "#0", "2024-02-29"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(SectionCard, PaintsCardSketchAndTexts) {
    const Section section = exampleSection();
    const SectionCard card(section);
    QImage canvas(SectionCard::sizeHint(), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(QColor(0xee, 0xee, 0xee));
    {
        QPainter painter(&canvas);
        card.paint(painter, canvas.rect(), CardStyle{});
    }
    canvas.save(QStringLiteral(QUAVIN_BINARY_DIR "/sectioncard.png"));

    const QSize size = canvas.size();
    // The card is white where nothing is drawn on it, between the texts.
    EXPECT_EQ(canvas.pixelColor(size.width() * 2 / 3, 12), QColor(Qt::white));
    // The sketch's frame is drawn at the start of the card.
    const QRect sketch(14, 14, 200, 200);
    int dark = 0;
    for (int x = sketch.left(); x <= sketch.right(); ++x) {
        dark += qGray(canvas.pixel(x, sketch.center().y())) < 0xd0;
    }
    EXPECT_GT(dark, 0);
    // Some ink lies in the text column (title, subtitle) and at the trailing end (date).
    auto inked = [&](const QRect& area) {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                count += qGray(canvas.pixel(x, y)) < 0x80;
            }
        }
        return count;
    };
    EXPECT_GT(inked(QRect(230, 20, 120, size.height() - 40)), 0) << "title and subtitle";
    EXPECT_GT(inked(QRect(size.width() - 120, 20, 100, size.height() - 40)), 0) << "date";
}

TEST(SectionCardWidget, AsksForTheCardSizeAndDrawsIt) {
    const Section section = exampleSection();
    SectionCardWidget widget(section);
    EXPECT_EQ(widget.sizeHint(), SectionCard::sizeHint());
    widget.resize(widget.sizeHint());
    const QImage shot = widget.grab().toImage();
    EXPECT_GT(opaquePixels(shot, shot.rect()), 0);
    EXPECT_EQ(widget.card().subtitle(), "#2");  // two legs, no end mark
}

}  // namespace
}  // namespace quavin
