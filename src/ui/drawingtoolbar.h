// The controls every page with a drawing has in its toolbar: text buttons,
// menu buttons, the Plan / Profile pair shown as one segmented control, and
// the zoom out, zoom in and fit buttons. The page keeps the buttons and connects them.
#pragma once

#include <QString>
#include <functional>
#include <initializer_list>

class QHBoxLayout;
class QPushButton;
class QToolButton;
class QWidget;

namespace quavin {

// A flat text button that never takes the keys from the page.
QPushButton* textButton(const QString& text, const QString& name, const QString& tip,
                        QWidget* parent);

// A flat text button ("Edit \u25BE") that pops up the menu it is given, and
// never takes the keys from the page.
QToolButton* menuButton(const QString& text, const QString& name, const QString& tip,
                        QWidget* parent);

// Makes plan and profile one segmented control in row, plan checked.
void addViewSegments(QHBoxLayout& row, QPushButton& plan, QPushButton& profile);
// The same for any number of views, the first checked.
void addViewSegments(QHBoxLayout& row, std::initializer_list<QPushButton*> views);

// The object names and the fit button's tooltip of one page's zoom buttons.
struct ZoomButtonNames {
    QString zoomOut;
    QString zoomIn;
    QString fit;
    QString fitTip;  // "Show the whole section (F)"
};

// Adds "−", "+" and "Fit" to row, each calling its function.
void addZoomButtons(QHBoxLayout& row, QWidget* toolbar, const ZoomButtonNames& names,
                    std::function<void()> zoomOut, std::function<void()> zoomIn,
                    std::function<void()> fit);

}  // namespace quavin
