/*
 * Builds the toolbar controls that drawing pages share, into a row layout the caller passes in.
 * The buttons are parented to the given widget, so Qt deletes them with it. None of the buttons
 * takes focus, and the zoom buttons call plain functors rather than slots.
 */
#include "drawingtoolbar.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>

#include "theme.h"

namespace quavin {

QPushButton* textButton(const QString& text, const QString& name, const QString& tip,
                        QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setToolTip(tip);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QToolButton* menuButton(const QString& text, const QString& name, const QString& tip,
                        QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setToolTip(tip);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // InstantPopup opens the menu on a plain click, and the style sheet hides the arrow that this
    // mode would draw.
    button->setPopupMode(QToolButton::InstantPopup);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(
        QStringLiteral("QToolButton { color: #1976D2; font-weight: 500; padding: 8px 10px; }"
                       "QToolButton::menu-indicator { image: none; width: 0; }"));
    return button;
}

void addViewSegments(QHBoxLayout& row, QPushButton& plan, QPushButton& profile) {
    addViewSegments(row, {&plan, &profile});
}

void addViewSegments(QHBoxLayout& row, std::initializer_list<QPushButton*> views) {
    // Zero spacing makes the buttons touch. The "segment" property set below gives a style sheet
    // something to match.
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    for (QPushButton* b : views) {
        b->setCheckable(true);
        b->setProperty("role", "segment");
        segments->addWidget(b);
    }
    // Only the first button is checked here. No button group is made, so keeping a single view
    // checked is up to the page.
    if (views.size() > 0) (*views.begin())->setChecked(true);
    row.addLayout(segments);
    row.addSpacing(theme::grid);
}

void addZoomButtons(QHBoxLayout& row, QWidget* toolbar, const ZoomButtonNames& names,
                    std::function<void()> zoomOut, std::function<void()> zoomIn,
                    std::function<void()> fit) {
    auto* out = textButton(QStringLiteral("\u2212"), names.zoomOut,
                           QStringLiteral("Zoom out (\u2212)"), toolbar);
    auto* in =
        textButton(QStringLiteral("+"), names.zoomIn, QStringLiteral("Zoom in (+)"), toolbar);
    auto* whole = textButton(QStringLiteral("Fit"), names.fit, names.fitTip, toolbar);
    for (QPushButton* b : {out, in}) {
        b->setFont(theme::font(14, QFont::Medium));
        b->setFixedWidth(36);
    }
    // The toolbar is the context of each connection, so the functors are released when the toolbar
    // is destroyed.
    QObject::connect(out, &QPushButton::clicked, toolbar, std::move(zoomOut));
    QObject::connect(in, &QPushButton::clicked, toolbar, std::move(zoomIn));
    QObject::connect(whole, &QPushButton::clicked, toolbar, std::move(fit));
    row.addWidget(out);
    row.addWidget(in);
    row.addWidget(whole);
}

}  // namespace quavin
