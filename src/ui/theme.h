// The light material look of the window: palette, fonts and one application
// stylesheet. Sizes follow an 8-px grid (theme::grid).
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QApplication;
class QHBoxLayout;
class QVBoxLayout;
class QWidget;

namespace quavin::theme {

inline constexpr int grid = 8;

QColor primary();       // #2196F3
QColor primaryDark();   // #1976D2
QColor primaryLight();  // #BBDEFB
QColor background();    // the page behind the cards
QColor surface();       // the cards
QColor textPrimary();
QColor textSecondary();
QColor disabled();
// A passage drawn from its walls (the section page, the cave page): the
// fill between them and the wall lines.
QColor passageFill();
QColor passageWall();

// Roboto when installed, DejaVu Sans otherwise, at the given point size.
QFont font(qreal pointSize, int weight = QFont::Normal);
// The family chosen by font().
QString fontFamily();

// The bar across the top of a tab page, styled by the stylesheet's "toolbar" role.
QWidget* makeToolbar(QWidget* parent);

// A tab page laid out as one column without margins, a toolbar on top whose
// buttons go in `row`; what goes below the toolbar is added to `column`.
struct TabLayout {
    QVBoxLayout* column;
    QWidget* toolbar;
    QHBoxLayout* row;
};
TabLayout makeTabLayout(QWidget* tab);

// Sets the application font, palette and stylesheet.
void apply(QApplication& app);

}  // namespace quavin::theme
