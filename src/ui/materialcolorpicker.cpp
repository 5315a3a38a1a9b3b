/*
 * Draws the material palette as a clickable widget: a row with one small disc per family, the
 * shown family's name, a row of its ten labelled shades, and a wide bar with the colour it was
 * last given. familyRect and shadeRect fix the layout for both painting and hit-testing, so
 * changing the constants moves both together. The shown family (family_) and the chosen colour
 * (current_) are kept apart. A click on a disc switches family_ and reports that family's 500
 * shade, a click on a shade only reports it, and current_ changes only through setCurrentColor.
 */
#include "materialcolorpicker.h"

#include <QMouseEvent>
#include <QPainter>

#include "theme.h"

namespace quavin {

namespace {

// Layout in pixels: the shade tiles start kFamilyTile plus 28 down, leaving room for the name
// line, and the chosen bar starts 16 below them; with these numbers the bar ends at 174, inside
// kHeight 200.
constexpr int kFamilyTile = 28;
constexpr int kShadeWidth = 56;
constexpr int kShadeHeight = 64;
constexpr int kGap = 4;
constexpr int kHeight = 200;
// Labels of the ten shades, in the same order as MaterialFamily::shades.
constexpr std::array<int, 10> kShadeNames = {50, 100, 200, 300, 400, 500, 600, 700, 800, 900};

// Dark colours, those with lightness under 0.6, get white text; the rest get the theme's text
// colour.
bool isDark(const QColor& c) {
    return c.lightnessF() < 0.6;
}

}  // namespace

const std::vector<MaterialFamily>& materialPalette() {
    // Built once, on first call, and shared. The picker indexes into it: family 5 is "Blue", and
    // shade 5 is the one labelled 500.
    static const std::vector<MaterialFamily> palette = {
        {"Red",
         {0xFFFFEBEE, 0xFFFFCDD2, 0xFFEF9A9A, 0xFFE57373, 0xFFEF5350, 0xFFF44336, 0xFFE53935,
          0xFFD32F2F, 0xFFC62828, 0xFFB71C1C}},
        {"Pink",
         {0xFFFCE4EC, 0xFFF8BBD0, 0xFFF48FB1, 0xFFF06292, 0xFFEC407A, 0xFFE91E63, 0xFFD81B60,
          0xFFC2185B, 0xFFAD1457, 0xFF880E4F}},
        {"Purple",
         {0xFFF3E5F5, 0xFFE1BEE7, 0xFFCE93D8, 0xFFBA68C8, 0xFFAB47BC, 0xFF9C27B0, 0xFF8E24AA,
          0xFF7B1FA2, 0xFF6A1B9A, 0xFF4A148C}},
        {"Deep Purple",
         {0xFFEDE7F6, 0xFFD1C4E9, 0xFFB39DDB, 0xFF9575CD, 0xFF7E57C2, 0xFF673AB7, 0xFF5E35B1,
          0xFF512DA8, 0xFF4527A0, 0xFF311B92}},
        {"Indigo",
         {0xFFE8EAF6, 0xFFC5CAE9, 0xFF9FA8DA, 0xFF7986CB, 0xFF5C6BC0, 0xFF3F51B5, 0xFF3949AB,
          0xFF303F9F, 0xFF283593, 0xFF1A237E}},
        {"Blue",
         {0xFFE3F2FD, 0xFFBBDEFB, 0xFF90CAF9, 0xFF64B5F6, 0xFF42A5F5, 0xFF2196F3, 0xFF1E88E5,
          0xFF1976D2, 0xFF1565C0, 0xFF0D47A1}},
        {"Light Blue",
         {0xFFE1F5FE, 0xFFB3E5FC, 0xFF81D4FA, 0xFF4FC3F7, 0xFF29B6F6, 0xFF03A9F4, 0xFF039BE5,
          0xFF0288D1, 0xFF0277BD, 0xFF01579B}},
        {"Cyan",
         {0xFFE0F7FA, 0xFFB2EBF2, 0xFF80DEEA, 0xFF4DD0E1, 0xFF26C6DA, 0xFF00BCD4, 0xFF00ACC1,
          0xFF0097A7, 0xFF00838F, 0xFF006064}},
        {"Teal",
         {0xFFE0F2F1, 0xFFB2DFDB, 0xFF80CBC4, 0xFF4DB6AC, 0xFF26A69A, 0xFF009688, 0xFF00897B,
          0xFF00796B, 0xFF00695C, 0xFF004D40}},
        {"Green",
         {0xFFE8F5E9, 0xFFC8E6C9, 0xFFA5D6A7, 0xFF81C784, 0xFF66BB6A, 0xFF4CAF50, 0xFF43A047,
          0xFF388E3C, 0xFF2E7D32, 0xFF1B5E20}},
        {"Light Green",
         {0xFFF1F8E9, 0xFFDCEDC8, 0xFFC5E1A5, 0xFFAED581, 0xFF9CCC65, 0xFF8BC34A, 0xFF7CB342,
          0xFF689F38, 0xFF558B2F, 0xFF33691E}},
        {"Lime",
         {0xFFF9FBE7, 0xFFF0F4C3, 0xFFE6EE9C, 0xFFDCE775, 0xFFD4E157, 0xFFCDDC39, 0xFFC0CA33,
          0xFFAFB42B, 0xFF9E9D24, 0xFF827717}},
        {"Yellow",
         {0xFFFFFDE7, 0xFFFFF9C4, 0xFFFFF59D, 0xFFFFF176, 0xFFFFEE58, 0xFFFFEB3B, 0xFFFDD835,
          0xFFFBC02D, 0xFFF9A825, 0xFFF57F17}},
        {"Amber",
         {0xFFFFF8E1, 0xFFFFECB3, 0xFFFFE082, 0xFFFFD54F, 0xFFFFCA28, 0xFFFFC107, 0xFFFFB300,
          0xFFFFA000, 0xFFFF8F00, 0xFFFF6F00}},
        {"Orange",
         {0xFFFFF3E0, 0xFFFFE0B2, 0xFFFFCC80, 0xFFFFB74D, 0xFFFFA726, 0xFFFF9800, 0xFFFB8C00,
          0xFFF57C00, 0xFFEF6C00, 0xFFE65100}},
        {"Deep Orange",
         {0xFFFBE9E7, 0xFFFFCCBC, 0xFFFFAB91, 0xFFFF8A65, 0xFFFF7043, 0xFFFF5722, 0xFFF4511E,
          0xFFE64A19, 0xFFD84315, 0xFFBF360C}},
        {"Brown",
         {0xFFEFEBE9, 0xFFD7CCC8, 0xFFBCAAA4, 0xFFA1887F, 0xFF8D6E63, 0xFF795548, 0xFF6D4C41,
          0xFF5D4037, 0xFF4E342E, 0xFF3E2723}},
        {"Grey",
         {0xFFFAFAFA, 0xFFF5F5F5, 0xFFEEEEEE, 0xFFE0E0E0, 0xFFBDBDBD, 0xFF9E9E9E, 0xFF757575,
          0xFF616161, 0xFF424242, 0xFF212121}},
        {"Blue Grey",
         {0xFFECEFF1, 0xFFCFD8DC, 0xFFB0BEC5, 0xFF90A4AE, 0xFF78909C, 0xFF607D8B, 0xFF546E7A,
          0xFF455A64, 0xFF37474F, 0xFF263238}},
    };
    return palette;
}

MaterialColorPicker::MaterialColorPicker(std::function<void(uint32_t)> onPick, QWidget* parent)
    : QWidget(parent), onPick_(std::move(onPick)) {
    setObjectName(QStringLiteral("colorPicker"));
    setFixedHeight(kHeight);
    setCursor(Qt::PointingHandCursor);
}

QSize MaterialColorPicker::sizeHint() const {
    const int families = static_cast<int>(materialPalette().size());
    // With 19 families: max(19 * 32, 10 * 60) = max(608, 600) = 608 wide.
    const int width = std::max(families * (kFamilyTile + kGap), 10 * (kShadeWidth + kGap));
    return {width, kHeight};
}

QRect MaterialColorPicker::familyRect(int family) const {
    // Family f sits at x = f * 32, so tile 18 spans 576 to 603. A click in the 4-pixel gaps
    // between tiles hits nothing.
    return {family * (kFamilyTile + kGap), 0, kFamilyTile, kFamilyTile};
}

// Shade s sits at x = s * 60, y = 56, so shade 3 spans 180 to 235.
QRect MaterialColorPicker::shadeRect(int shade) const {
    // One row of the ten shades under the family row and the family's name.
    return {shade * (kShadeWidth + kGap), kFamilyTile + 28, kShadeWidth, kShadeHeight};
}

void MaterialColorPicker::setCurrentColor(uint32_t argb) {
    // An unchanged colour skips both the search and the repaint.
    if (argb == current_) return;
    current_ = argb;
    const auto& palette = materialPalette();
    // Every family is searched. When a colour sits in more than one, the last one wins; a colour
    // in none leaves family_ as it was.
    for (int f = 0; f < static_cast<int>(palette.size()); ++f) {
        for (uint32_t shade : palette[f].shades) {
            if (shade == argb) family_ = f;
        }
    }
    update();
}

void MaterialColorPicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto& palette = materialPalette();
    for (int f = 0; f < static_cast<int>(palette.size()); ++f) {
        const QRect r = familyRect(f);
        painter.setPen(Qt::NoPen);
        // Each disc takes its family's 500 shade and is drawn 2 pixels inside its tile.
        painter.setBrush(QColor::fromRgba(palette[f].shades[5]));
        painter.drawEllipse(r.adjusted(2, 2, -2, -2));
        // The shown family gets a ring 1 pixel inside its tile, over the disc's edge.
        if (f == family_) {
            painter.setPen(QPen(theme::textPrimary(), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(r.adjusted(1, 1, -1, -1));
        }
    }
    painter.setPen(theme::textSecondary());
    painter.setFont(theme::font(9, QFont::Medium));
    const QColor chosen = QColor::fromRgba(current_);
    painter.drawText(QRect(0, kFamilyTile + 4, width(), 20), Qt::AlignLeft | Qt::AlignVCenter,
                     palette[family_].name);
    // The chosen colour, which need not be one of the palette's.
    const QRect chosenRect(0, shadeRect(0).bottom() + 16, 10 * (kShadeWidth + kGap) - kGap, 40);
    // The bar spans the shade row, 10 * 60 - 4 = 596 wide, and has a faint dark outline.
    painter.setPen(QPen(QColor(0, 0, 0, 40), 1));
    painter.setBrush(chosen);
    painter.drawRoundedRect(chosenRect, 4, 4);
    painter.setPen(isDark(chosen) ? Qt::white : theme::textPrimary());
    painter.drawText(chosenRect, Qt::AlignCenter,
                     QStringLiteral("Chosen  %1").arg(chosen.name(QColor::HexArgb).toUpper()));
    painter.setFont(theme::font(8));
    for (int s = 0; s < 10; ++s) {
        const QRect r = shadeRect(s);
        const QColor colour = QColor::fromRgba(palette[family_].shades[s]);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawRoundedRect(r, 4, 4);
        painter.setPen(isDark(colour) ? Qt::white : theme::textPrimary());
        painter.drawText(r, Qt::AlignCenter, QString::number(kShadeNames[s]));
        // Only an exact match with current_ gets the inner ring, so a chosen colour outside the
        // palette marks no tile.
        if (palette[family_].shades[s] == current_) {
            painter.setPen(QPen(isDark(colour) ? Qt::white : theme::textPrimary(), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(r.adjusted(3, 3, -3, -3), 3, 3);
        }
    }
}

void MaterialColorPicker::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const auto& palette = materialPalette();
    for (int f = 0; f < static_cast<int>(palette.size()); ++f) {
        if (familyRect(f).contains(pos)) {
            // family_ changes at once so the new shades show, but current_ waits for
            // setCurrentColor.
            family_ = f;
            update();
            // onPick_ may be empty; the click then only changes the shown family.
            if (onPick_) onPick_(palette[f].shades[5]);
            return;
        }
    }
    for (int s = 0; s < 10; ++s) {
        if (shadeRect(s).contains(pos)) {
            // A shade click reports the colour and repaints nothing. The chosen ring moves only
            // when the owner passes the colour back through setCurrentColor.
            if (onPick_) onPick_(palette[family_].shades[s]);
            return;
        }
    }
}

}  // namespace quavin
