#include "myhomepage.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "clitab.h"
#include "datatab.h"
#include "inkdropindicator.h"
#include "myhomepagestate.h"
#include "sectionview.h"
#include "settingstab.h"
#include "theme.h"

namespace quavin {

namespace {

QLabel* label(const QString& text, qreal points, const QString& name, QWidget* parent,
              int weight = QFont::Normal) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setFont(theme::font(points, weight));
    return l;
}

void setTextIfChanged(QLabel* l, const QString& text) {
    if (l->text() != text) l->setText(text);
}

}  // namespace

MyHomePage::MyHomePage(MyHomePageState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(title);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildAppBar());

    body_ = new QStackedWidget(this);
    body_->setObjectName(QStringLiteral("body"));
    tabs_ = new QTabWidget(body_);
    tabs_->setObjectName(QStringLiteral("tabs"));
    tabs_->setDocumentMode(true);
    tabs_->tabBar()->setDrawBase(false);
    dataTab_ = new DataTab(state_, tabs_);
    settingsTab_ = new SettingsTab(state_, tabs_);
    cliTab_ = new CliTab(state_, tabs_);
    tabs_->addTab(dataTab_, QStringLiteral("Data"));
    tabs_->addTab(settingsTab_, QStringLiteral("Settings"));
    tabs_->addTab(cliTab_, QStringLiteral("CLI"));
    tabs_->setCurrentIndex(0);

    instruction_ = new QWidget(body_);
    instruction_->setProperty("role", "page");
    auto* centre = new QVBoxLayout(instruction_);
    auto* text = label(
        QStringLiteral("Connect the Quavin to your computer and restart the application"), 14,
        QStringLiteral("instruction"), instruction_);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    centre->addWidget(text);

    body_->addWidget(tabs_);
    body_->addWidget(instruction_);
    column->addWidget(body_, 1);

    // A section opens as a page of its own; Esc or Back returns to the tabs.
    sectionView_ = new SectionView(state_, body_);
    body_->addWidget(sectionView_);
    connect(dataTab_, &DataTab::sectionOpened, this, [this](int row) {
        if (row < 0 || row >= static_cast<int>(state_.sectionList.sections.size())) return;
        body_->setCurrentWidget(sectionView_);
        sectionView_->showSection(state_.sectionList.sections[static_cast<std::size_t>(row)]);
    });
    connect(sectionView_, &SectionView::closed, this, [this] {
        body_->setCurrentWidget(tabs_);
        dataTab_->list()->setFocus();
        refresh();
    });

    connect(&state_, &MyHomePageState::changed, this, &MyHomePage::scheduleRefresh);
    refresh();
}

void MyHomePage::scheduleRefresh() {
    if (refreshPending_) return;
    refreshPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            refreshPending_ = false;
            refresh();
        },
        Qt::QueuedConnection);
}

QWidget* MyHomePage::buildAppBar() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("appBar"));
    bar->setProperty("role", "appBar");
    bar->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(3 * theme::grid, theme::grid, 3 * theme::grid, theme::grid);
    row->setSpacing(2 * theme::grid);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->addWidget(label(title, 18, QStringLiteral("title"), bar, QFont::Medium));
    version_ = label(state_.packageInfo.version, 12, QStringLiteral("version"), bar);
    titles->addWidget(version_);
    row->addLayout(titles);
    row->addStretch(1);

    connectedStatus_ = new QWidget(bar);
    connectedStatus_->setObjectName(QStringLiteral("connectedStatus"));
    auto* status = new QHBoxLayout(connectedStatus_);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(0);
    busy_ = new InkDropIndicator(Qt::white, connectedStatus_);
    busySpace_ = new QWidget(connectedStatus_);
    busySpace_->setFixedWidth(30);
    status->addWidget(busy_, 0, Qt::AlignVCenter);
    status->addWidget(busySpace_);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(0);
    connectedLine_ = label({}, 11, QStringLiteral("connectedLine"), connectedStatus_, QFont::Medium);
    serialLine_ = label({}, 10, QStringLiteral("serialLine"), connectedStatus_);
    countersLine_ = label({}, 9, QStringLiteral("countersLine"), connectedStatus_);
    lines->addWidget(connectedLine_);
    lines->addWidget(serialLine_);
    lines->addWidget(countersLine_);
    status->addLayout(lines);
    row->addWidget(connectedStatus_);

    notDetected_ = label(QStringLiteral("Quavin Not detected"), 11, QStringLiteral("notDetected"),
                         bar, QFont::Medium);
    row->addWidget(notDetected_);

    auto* shadow = new QGraphicsDropShadowEffect(bar);
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 70));
    bar->setGraphicsEffect(shadow);
    return bar;
}

QString MyHomePage::serialText() const {
    if (!state_.quavinPort) return QStringLiteral("null");
    const auto serial = state_.quavinPort->usbSerial();
    return serial ? QString::fromStdString(*serial) : QStringLiteral("null");
}

void MyHomePage::refresh() {
    setTextIfChanged(version_, state_.packageInfo.version);
    const bool connected = state_.connected;
    connectedStatus_->setVisible(connected);
    notDetected_->setVisible(!connected);
    if (connected) {
        busy_->setVisible(state_.busy);
        busySpace_->setVisible(state_.busy);
        setTextIfChanged(connectedLine_, QStringLiteral("[") + state_.deviceName +
                                             QStringLiteral("] Connected on ") +
                                             state_.portAddress);
        setTextIfChanged(serialLine_, QStringLiteral(" SN ") + serialText());
        setTextIfChanged(countersLine_, QStringLiteral(" ON: %1 min - Survey: %2 min")
                                            .arg(state_.timeOn)
                                            .arg(state_.timeSurvey));
    }
    if (!connected || body_->currentWidget() != sectionView_) {
        body_->setCurrentWidget(connected ? static_cast<QWidget*>(tabs_) : instruction_);
    }
    if (connected) {
        dataTab_->refresh();
        settingsTab_->refresh();
        cliTab_->refresh();
    }
}

}  // namespace quavin
