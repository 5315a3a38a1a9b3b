// The card shown for one section in the Data tab: its plan sketch, its name,
// its shot count ("#" and shots - 1) and its date. Everything costly (plan,
// SVG text, picture) is made once at construction; paint() only arranges it.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <QWidget>
#include <string>

#include "mapsurvey.h"

class QPainter;
class QRect;

namespace quavin {

// How a card looks; the Data tab's theme fills it in.
struct CardStyle {
    QColor background{Qt::white};
    QColor shadow{0, 0, 0, 40};
    QColor titleColor{0, 0, 0, 222};
    QColor secondaryColor{0, 0, 0, 138};
    QFont titleFont;
    QFont subtitleFont;
    int radius = 4;
    int margin = 6;                  // room around the card for its shadow
    int padding = 8;                 // between the card's edge and its content
    QColor focus{0x19, 0x76, 0xD2};  // the keyboard focus ring
};

class SectionCard {
public:
    // Edge of the square sketch, in logical pixels.
    static constexpr int kPictureSide = 200;

    // Builds the plan, the sketch and its picture. The section must outlive the
    // card. devicePixelRatio sizes the picture for the screen it will be drawn on.
    explicit SectionCard(const Section& section, qreal devicePixelRatio = 1.0);

    const Section& section() const { return section_; }
    const std::string& svgString() const { return svgString_; }
    // The plan in metres (not the display plan).
    const MapSurvey& mapSurvey() const { return mapSurvey_; }
    // The sketch, 200 x 200 logical pixels, transparent around the drawing.
    const QImage& picture() const { return picture_; }

    // The name; control characters and bytes that are not UTF-8 show as U+FFFD.
    QString title() const;
    // "#" followed by the number of shots minus one.
    QString subtitle() const;
    // The section's date, "yyyy-MM-dd".
    QString trailing() const;

    // Draws the card (shadow, rounded white card, sketch, texts) into cardRect.
    void paint(QPainter& painter, const QRect& cardRect, const CardStyle& style) const;
    // The ring round the card that has the keyboard focus (Enter opens it).
    static void paintFocusMark(QPainter& painter, const QRect& cardRect, const CardStyle& style);
    // The space a card asks for in a list.
    static QSize sizeHint();

private:
    const Section& section_;
    MapSurvey mapSurvey_;
    std::string svgString_;
    QImage picture_;
};

// One card as a widget of its own, for screenshots and tests.
class SectionCardWidget : public QWidget {
    Q_OBJECT
public:
    explicit SectionCardWidget(const Section& section, QWidget* parent = nullptr);

    const SectionCard& card() const { return card_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SectionCard card_;
    CardStyle style_;
};

}  // namespace quavin
