/*
 * Puts the 3-D view under a row of controls and over a line that shows the measure between two
 * picked stations. Each control drives one of the view's setters, and the panel's own methods pass
 * their calls straight on to the view. Without OpenGL the constructor shows only an explanatory
 * label and stops, so view_, the controls and the measure line stay null; that is why every
 * forwarding method checks view_ first. A click on a station refreshes the measure line from the
 * view and is then passed on as the panel's own stationClicked.
 */
#include "cave3dpanel.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "cave3dview.h"
#include "drawingtoolbar.h"
#include "theme.h"

namespace quavin {

Cave3dPanel::Cave3dPanel(bool openGl, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("cave3dPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Without OpenGL nothing else is built: view() and colouringBox() return null, so outside code
    // must not assume that the controls exist.
    if (!openGl) {
        unavailable_ = new QLabel(
            QStringLiteral("The 3-D view needs OpenGL, which this computer does not offer (no "
                           "graphics driver, or a remote session without one). Plan and profile "
                           "work as ever: choose them above."),
            this);
        unavailable_->setObjectName(QStringLiteral("cave3dUnavailable"));
        unavailable_->setWordWrap(true);
        unavailable_->setAlignment(Qt::AlignCenter);
        unavailable_->setFont(theme::font(10));
        unavailable_->setMargin(32);
        column->addWidget(unavailable_, 1);
        return;
    }
    // The controls are made before view_ exists. Their lambdas call view_ only on user input, and
    // each initial value is set before its connect, so setting it sends nothing to a null view.
    column->addWidget(buildControls());
    view_ = new Cave3dView(this);
    column->addWidget(view_, 1);
    measure_ = new QLabel(
        QStringLiteral("Click a station to choose it; Ctrl+click another to measure between them."),
        this);
    measure_->setObjectName(QStringLiteral("cave3dMeasure"));
    measure_->setFont(theme::font(9));
    measure_->setContentsMargins(8, 4, 8, 4);
    measure_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    measure_->setWordWrap(true);
    // An ignored width lets a long measure wrap within the page instead of widening it.
    measure_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(measure_);
    // The view sets or clears its measure before it emits, so the text read here is current. An
    // empty text, as after a plain click that clears the measure, leaves the label's last text in
    // place.
    connect(view_, &Cave3dView::stationClicked, this, [this](std::size_t station) {
        const QString text = view_->measureText();
        if (!text.isEmpty()) measure_->setText(text);
        emit stationClicked(station);
    });
}

QWidget* Cave3dPanel::buildControls() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("cave3dControls"));
    // On a narrow window the controls give way (the keys do the same), so
    // that the page still fits 800 pixels.
    bar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(theme::grid, theme::grid / 2, theme::grid, theme::grid / 2);
    row->setSpacing(theme::grid / 2);
    row->addWidget(new QLabel(QStringLiteral("Colour by"), bar));
    colouring_ = new QComboBox(bar);
    colouring_->setObjectName(QStringLiteral("cave3dColouring"));
    colouring_->addItems({QStringLiteral("Depth"), QStringLiteral("Section"),
                          QStringLiteral("Survey date"), QStringLiteral("Loop error")});
    // The index is cast straight to SceneColouring, so the items must stay in the enum's order;
    // the view's legend titles rely on the same order.
    connect(colouring_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (view_) view_->setColouring(static_cast<cave::SceneColouring>(index));
    });
    row->addWidget(colouring_);
    auto* tubes = textButton(QStringLiteral("Tubes"), QStringLiteral("cave3dTubes"),
                             QStringLiteral("The passage round the line, from left, right, up "
                                            "and down"),
                             bar);
    tubes->setCheckable(true);
    tubes->setChecked(true);
    connect(tubes, &QPushButton::toggled, this, [this](bool on) { view_->setShowTubes(on); });
    row->addWidget(tubes);
    row->addSpacing(theme::grid);
    const auto viewButton = [&](const QString& text, const char* name, const QString& tip,
                                auto action) {
        auto* b = textButton(text, QString::fromLatin1(name), tip, bar);
        // Words get 64 pixels and single letters 32: "Above" has five characters and takes 64,
        // while "N" takes 32.
        b->setFixedWidth(text.size() > 2 ? 64 : 32);
        connect(b, &QPushButton::clicked, this, action);
        row->addWidget(b);
    };
    viewButton(QStringLiteral("Above"), "cave3dAbove", QStringLiteral("Look from above (U)"),
               [this] { view_->lookFromAbove(); });
    viewButton(QStringLiteral("N"), "cave3dFromNorth", QStringLiteral("Look from the north (N)"),
               [this] { view_->lookFrom(0); });
    viewButton(QStringLiteral("E"), "cave3dFromEast", QStringLiteral("Look from the east (E)"),
               [this] { view_->lookFrom(90); });
    viewButton(QStringLiteral("S"), "cave3dFromSouth", QStringLiteral("Look from the south (S)"),
               [this] { view_->lookFrom(180); });
    viewButton(QStringLiteral("W"), "cave3dFromWest", QStringLiteral("Look from the west (W)"),
               [this] { view_->lookFrom(270); });
    row->addSpacing(theme::grid);
    // Checked from the start, like the camera's perspective default of true; the O key in the view
    // toggles the same setting.
    perspective_ = textButton(QStringLiteral("Perspective"), QStringLiteral("cave3dPerspective"),
                              QStringLiteral("Perspective, or orthographic (O)"), bar);
    perspective_->setCheckable(true);
    perspective_->setChecked(true);
    connect(perspective_, &QPushButton::toggled, this,
            [this](bool on) { view_->setPerspective(on); });
    row->addWidget(perspective_);
    northUp_ =
        textButton(QStringLiteral("North up"), QStringLiteral("cave3dNorthUp"),
                   QStringLiteral("Keep north at the top of the screen from above (K)"), bar);
    northUp_->setCheckable(true);
    connect(northUp_, &QPushButton::toggled, this, [this](bool on) { view_->setKeepNorthUp(on); });
    row->addWidget(northUp_);
    row->addWidget(new QLabel(QStringLiteral("Vertical \u00d7"), bar));
    exaggeration_ = new QDoubleSpinBox(bar);
    exaggeration_->setObjectName(QStringLiteral("cave3dExaggeration"));
    exaggeration_->setToolTip(QStringLiteral("Vertical exaggeration (V, Shift+V)"));
    // This is the same 0.1 to 20 range that setExaggeration clamps to, so the box never sends a
    // value that the view would alter.
    exaggeration_->setRange(0.1, 20.0);
    exaggeration_->setDecimals(1);
    exaggeration_->setSingleStep(0.5);
    exaggeration_->setValue(1.0);
    connect(exaggeration_, &QDoubleSpinBox::valueChanged, this,
            [this](double value) { view_->setExaggeration(value); });
    row->addWidget(exaggeration_);
    row->addStretch(1);
    return bar;
}

// Passes the cave, its solved result and the per-station depths to the view, which builds the
// scene off the GUI thread; with no view they are dropped.
void Cave3dPanel::setCave(std::shared_ptr<const cave::Cave> cave,
                          std::shared_ptr<const cave::CaveResult> result,
                          std::vector<double> depths) {
    if (view_) view_->setCave(std::move(cave), std::move(result), std::move(depths));
}

void Cave3dPanel::setSelectedStation(std::optional<std::size_t> station) {
    if (view_) view_->setSelectedStation(station);
}

void Cave3dPanel::flyTo(std::size_t station) {
    if (view_) view_->flyTo(station);
}

void Cave3dPanel::setLoopLegs(std::vector<std::size_t> badLoop,
                              std::vector<std::size_t> suspected) {
    if (view_) view_->setLoopLegs(std::move(badLoop), std::move(suspected));
}

void Cave3dPanel::zoomIn() {
    if (view_) view_->zoomIn();
}

void Cave3dPanel::zoomOut() {
    if (view_) view_->zoomOut();
}

void Cave3dPanel::fit() {
    if (view_) view_->fit();
}

}  // namespace quavin
