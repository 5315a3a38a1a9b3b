/*
 * Supplies the colours, fonts and stylesheet of the application's look, and builds tab pages that
 * use them. apply() installs all of them once on the QApplication: the font from font(10), a
 * palette from the colour functions, then the stylesheet. The stylesheet selects widgets by a
 * dynamic "role" property (and "locked" on card content), so widgets such as the toolbar take
 * their look by setting that property. Several stylesheet hex values (#2196F3, #1976D2, #F5F7FA,
 * #BDBDBD) are the same colours as primary(), primaryDark(), background() and disabled(). Changing
 * one side does not change the other.
 */
#include "theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>

namespace quavin::theme {

QColor primary() {
    return QColor(0x21, 0x96, 0xF3);
}
QColor primaryDark() {
    return QColor(0x19, 0x76, 0xD2);
}
QColor primaryLight() {
    return QColor(0xBB, 0xDE, 0xFB);
}
QColor background() {
    return QColor(0xF5, 0xF7, 0xFA);
}
QColor surface() {
    return QColor(Qt::white);
}
QColor textPrimary() {
    return QColor(0x21, 0x21, 0x21);
}
QColor textSecondary() {
    return QColor(0x75, 0x75, 0x75);
}
QColor disabled() {
    return QColor(0xBD, 0xBD, 0xBD);
}

QColor passageFill() {
    // An alpha of 110 out of 255 makes the fill translucent, so whatever is drawn beneath it shows
    // through.
    return QColor(0x90, 0xCA, 0xF9, 110);
}

QColor passageWall() {
    return QColor(0x54, 0x6E, 0x7A);
}

QString fontFamily() {
    // The family is looked up once, on the first call, and kept for the run, so a font installed
    // later is not picked up. QFontDatabase needs a QGuiApplication, so the first call must come
    // after one exists.
    static const QString family = [] {
        const QStringList families = QFontDatabase::families();
        return families.contains(QStringLiteral("Roboto")) ? QStringLiteral("Roboto")
                                                           : QStringLiteral("DejaVu Sans");
    }();
    return family;
}

QFont font(qreal pointSize, int weight) {
    QFont f(fontFamily());
    f.setPointSizeF(pointSize);
    // `weight` is a QFont::Weight value passed as int, on Qt's 100 to 900 scale, where
    // QFont::Normal is 400.
    f.setWeight(static_cast<QFont::Weight>(weight));
    return f;
}

namespace {

// Rules keyed on a role only reach widgets that set that property. A plain QWidget also needs
// Qt::WA_StyledBackground before its background rule is painted.
QString styleSheet() {
    // Buttons are flat text buttons in the primary colour, as material text
    // buttons are; the header is the blue app bar.
    return QStringLiteral(R"(
QWidget[role="appBar"] { background: #2196F3; }
QWidget[role="appBar"] QLabel { color: white; }
QTabWidget::pane { border: none; background: #F5F7FA; }
QTabBar { background: #2196F3; }
QTabBar::tab { background: #2196F3; color: rgba(255,255,255,0.75); padding: 12px 32px;
  border: none; border-bottom: 3px solid #2196F3; font-weight: 500; }
QTabBar::tab:selected { color: white; border-bottom: 3px solid white; }
QPushButton { color: #1976D2; background: transparent; border: none; border-radius: 4px;
  padding: 8px 8px; font-weight: 500; }
QPushButton:hover { background: rgba(33,150,243,0.08); }
QPushButton:pressed { background: rgba(33,150,243,0.20); }
QPushButton:disabled { color: #BDBDBD; }
QToolButton { background: transparent; border: none; border-radius: 16px; padding: 4px; }
QToolButton:hover { background: rgba(33,150,243,0.10); }
QToolButton:pressed { background: rgba(33,150,243,0.22); }
QLineEdit { background: white; border: none; border-bottom: 1px solid #9E9E9E;
  padding: 6px 4px; selection-background-color: #90CAF9; }
QLineEdit:focus { border-bottom: 2px solid #2196F3; }
QListView { background: #F5F7FA; border: none; }
QScrollArea { background: #F5F7FA; border: none; }
QWidget[role="page"] { background: #F5F7FA; }
QWidget[role="toolbar"] { background: white; border-bottom: 1px solid #E0E0E0; }
QLabel[role="fieldLabel"] { color: #1976D2; font-size: 8pt; }
QFrame[role="settingCard"] { background: white; border-radius: 4px; }
QWidget[role="cardContent"][locked="true"] { background: rgba(0,0,0,0.12); border-radius: 4px; }
QLabel[role="cardTitle"] { color: #212121; }
QLabel[role="cardSubtitle"] { color: #757575; }
QRadioButton { spacing: 8px; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }
QScrollBar::handle:vertical { background: rgba(0,0,0,0.25); border-radius: 4px; min-height: 24px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
QToolTip { color: white; background: #616161; border: none; padding: 4px 8px; }
)");
}

}  // namespace

void apply(QApplication& app) {
    app.setFont(font(10));
    // The palette serves widgets and states the stylesheet does not select; where a rule matches,
    // the stylesheet's colours win. Only the Disabled group gets disabled(), so active and
    // inactive text keeps the normal colours.
    QPalette palette = app.palette();
    palette.setColor(QPalette::Window, background());
    palette.setColor(QPalette::Base, surface());
    palette.setColor(QPalette::Text, textPrimary());
    palette.setColor(QPalette::WindowText, textPrimary());
    palette.setColor(QPalette::ButtonText, primaryDark());
    palette.setColor(QPalette::Highlight, primary());
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabled());
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabled());
    app.setPalette(palette);
    app.setStyleSheet(styleSheet());
}

QWidget* makeToolbar(QWidget* parent) {
    auto* toolbar = new QWidget(parent);
    toolbar->setProperty("role", "toolbar");
    // Without this attribute a plain QWidget paints no stylesheet background, and the white bar
    // and its bottom border would not show.
    toolbar->setAttribute(Qt::WA_StyledBackground);
    return toolbar;
}

// The column becomes the tab's layout, and the toolbar and both layouts are parented to the tab,
// so the returned pointers do not own anything. With grid = 8, the toolbar row has 16 px side
// margins, 8 px top and bottom margins, and 8 px spacing.
TabLayout makeTabLayout(QWidget* tab) {
    auto* column = new QVBoxLayout(tab);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QWidget* toolbar = makeToolbar(tab);
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(2 * grid, grid, 2 * grid, grid);
    row->setSpacing(grid);
    column->addWidget(toolbar);
    return {column, toolbar, row};
}

}  // namespace quavin::theme
