// The cave page's edits: the chosen station fixed or named, the joins and
// fixed points listed and removed, the trips calibrated and their teams
// written, a section taken out, the cave renamed or deleted, and a station
// found by name.
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>

#include "backgroundtask.h"
#include "cave3dpanel.h"
#include "cavecanvas.h"
#include "cavedocument.h"
#include "cavefixdialog.h"
#include "caveshelf.h"
#include "cavetripdialog.h"
#include "caveview.h"

#include "drawingtoolbar.h"
#include "libraryservice.h"
#include "myhomepagestate.h"
#include "numbertext.h"
#include "theme.h"

namespace quavin {
namespace {

// Each row of the joins list carries its kind under kKindRole and the stored id under kIdRole;
// removeLink reads both back to choose between removeJoin and removeFixedPoint. A row without
// kIdRole data, such as the "None yet" row, can never be removed.
enum class LinkKind { Join, FixedPoint };
constexpr int kKindRole = Qt::UserRole;
// The sections list reuses kIdRole for each row's section id, which removeSection reads back.
constexpr int kIdRole = Qt::UserRole + 1;

// Wraps metresWithUnit so every length on the edit panel is written the same way as elsewhere in
// the app.
QString metres(double value) {
    return QString::fromStdString(metresWithUnit(value));
}

// Builds the text after "fixed:" in the joins list. A local origin or a sump's water surface shows
// only its altitude; coordinates show the EPSG code, x and y to three decimals (12.3456 becomes
// 12.346), then the altitude.
QString fixedText(const cave::FixedPoint& point) {
    switch (point.kind) {
        case cave::FixedPoint::Kind::LocalOrigin:
            return QStringLiteral("local origin, altitude %1").arg(metres(point.z));
        case cave::FixedPoint::Kind::WaterSurface:
            return QStringLiteral("water surface of a sump, altitude %1").arg(metres(point.z));
        case cave::FixedPoint::Kind::Coordinates:
            break;
    }
    // Reached by the Coordinates case and by any kind the switch does not name.
    return QStringLiteral("EPSG:%1 %2 %3, altitude %4")
        .arg(point.epsg)
        .arg(point.x, 0, 'f', 3)
        .arg(point.y, 0, 'f', 3)
        .arg(metres(point.z));
}

QString declinationText(const cave::Calibration& c) {
    switch (c.declination) {
        case cave::Calibration::Declination::Auto:
            return QStringLiteral("declination automatic");
        case cave::Calibration::Declination::Degrees:
            // Two decimals, so 1.5 degrees reads "declination 1.50°".
            return QStringLiteral("declination %1\u00B0").arg(c.declinationDegrees, 0, 'f', 2);
        case cave::Calibration::Declination::NotSet:
            break;
    }
    // Reached by NotSet and by any value the switch does not name.
    return QStringLiteral("declination not set");
}

// Writes one row of the trips list: the trip's date, the survey names of the cave's sections whose
// tripId is this trip's, the declination, each offset that is not exactly 0.0, then the team or
// "no team yet". With no section on the trip, the parentheses stay empty.
QString tripText(const cave::Trip& trip, const cave::Cave& cave) {
    QStringList sections;
    for (const cave::CaveSection& s : cave.sections) {
        if (s.tripId == trip.id) sections << QString::fromStdString(s.surveyName);
    }
    QStringList team;
    for (const cave::TeamMember& member : trip.team) team << QString::fromStdString(member.name);
    QString text = QStringLiteral("%1 (%2): %3")
                       .arg(QString::fromStdString(trip.date.formatDate()),
                            sections.join(QStringLiteral(", ")), declinationText(trip.calibration));
    const cave::Calibration& c = trip.calibration;
    if (c.tapeOffset != 0.0) text += QStringLiteral(", tape %1").arg(metres(c.tapeOffset));
    if (c.compassOffset != 0.0)
        text += QStringLiteral(", compass %1\u00B0").arg(c.compassOffset, 0, 'f', 2);
    if (c.depthOffset != 0.0) text += QStringLiteral(", depth %1").arg(metres(c.depthOffset));
    text += team.isEmpty() ? QStringLiteral("; no team yet")
                           : QStringLiteral("; team: ") + team.join(QStringLiteral(", "));
    return text;
}

// The three side lists share one font, wrap long rows, and keep between 60 and 140 pixels of
// height.
QListWidget* editList(const QString& name, QWidget* parent) {
    auto* list = new QListWidget(parent);
    list->setObjectName(name);
    list->setFont(theme::font(9));
    list->setWordWrap(true);
    list->setMinimumHeight(60);
    list->setMaximumHeight(140);
    return list;
}

QLabel* editHeading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(theme::font(10, QFont::Medium));
    label->setStyleSheet(QStringLiteral("color: #455A64; padding-top: 6px;"));
    return label;
}

// Each side button starts disabled; its list's currentRowChanged handler turns it on once a row is
// chosen, and showEdits turns it off again after every refill.
QPushButton* sideButton(const QString& text, const QString& name, const QString& tip,
                        QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setToolTip(tip);
    button->setEnabled(false);
    return button;
}

// findStation trims and case-folds both the typed text and every candidate name, so "p03.7 "
// matches "P03.7".
QString folded(const QString& text) {
    return text.trimmed().toCaseFolded();
}

}  // namespace

// Enter on blank text does nothing, so an empty search never puts a "No station" refusal on the
// edit line. findStation is given the untrimmed text and folds it itself.
QWidget* CaveView::buildFindField(QWidget* toolbar) {
    find_ = new QLineEdit(toolbar);
    find_->setObjectName(QStringLiteral("caveFind"));
    find_->setPlaceholderText(QStringLiteral("Find a station"));
    find_->setToolTip(
        QStringLiteral("A station's name (P03.7), a name given to it, or a section (P03): "
                       "Enter centres it in the drawing"));
    find_->setClearButtonEnabled(true);
    // It gives way first where the window is narrow.
    find_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    find_->setMinimumWidth(40);
    find_->setMinimumSize(QSize(40, 0));
    find_->setMaximumWidth(200);
    connect(find_, &QLineEdit::returnPressed, this, [this] {
        if (!find_->text().trimmed().isEmpty()) findStation(find_->text());
    });
    return find_;
}

// The buttons' handlers drop the returned dialog pointers; openEditDialog makes each dialog delete
// itself when closed.
QWidget* CaveView::buildStationButtons(QWidget* panel) {
    auto* strip = new QWidget(panel);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    fixStation_ = sideButton(QStringLiteral("FIX\u2026"), QStringLiteral("caveFixStation"),
                             QStringLiteral("Fix the chosen station: a local origin, a sump's "
                                            "water surface or coordinates"),
                             strip);
    connect(fixStation_, &QPushButton::clicked, this, [this] { fixChosenStation(); });
    nameStation_ = sideButton(QStringLiteral("NAME\u2026"), QStringLiteral("caveNameStation"),
                              QStringLiteral("Give the chosen station a name of its own"), strip);
    connect(nameStation_, &QPushButton::clicked, this, [this] { nameChosenStation(); });
    row->addWidget(fixStation_);
    row->addWidget(nameStation_);
    row->addStretch(1);
    return strip;
}

// Appends four groups to the side column: joins and fixed points, trips, sections, then the cave's
// rename and delete buttons. Each list gets stretch 1 so the lists share spare height, and each
// button is left-aligned at its natural width.
void CaveView::buildEditPanel(QWidget* panel, QVBoxLayout* column) {
    column->addWidget(editHeading(QStringLiteral("Joins and fixed points"), panel));
    links_ = editList(QStringLiteral("caveLinks"), panel);
    column->addWidget(links_, 1);
    removeLink_ = sideButton(QStringLiteral("REMOVE"), QStringLiteral("caveRemoveLink"),
                             QStringLiteral("Remove the chosen join or fixed point"), panel);
    connect(removeLink_, &QPushButton::clicked, this, [this] { removeLink(links_->currentRow()); });
    // After clear() the row is -1 and item() returns null, so REMOVE stays off. A row that carries
    // no id also keeps it off.
    connect(links_, &QListWidget::currentRowChanged, this, [this](int row) {
        const QListWidgetItem* item = links_->item(row);
        removeLink_->setEnabled(item && item->data(kIdRole).isValid());
    });
    column->addWidget(removeLink_, 0, Qt::AlignLeft);

    column->addWidget(editHeading(QStringLiteral("Trips"), panel));
    trips_ = editList(QStringLiteral("caveTrips"), panel);
    column->addWidget(trips_, 1);
    editTrip_ = sideButton(QStringLiteral("EDIT TRIP\u2026"), QStringLiteral("caveEditTrip"),
                           QStringLiteral("The chosen trip's calibration, team and notes"), panel);
    connect(editTrip_, &QPushButton::clicked, this, [this] { editTrip(trips_->currentRow()); });
    // Activating a trip row (double-click or Enter) opens the same dialog as EDIT TRIP.
    connect(trips_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { editTrip(trips_->row(item)); });
    connect(trips_, &QListWidget::currentRowChanged, this,
            [this](int row) { editTrip_->setEnabled(row >= 0); });
    column->addWidget(editTrip_, 0, Qt::AlignLeft);

    column->addWidget(editHeading(QStringLiteral("Sections"), panel));
    sections_ = editList(QStringLiteral("caveSections"), panel);
    column->addWidget(sections_, 1);
    removeSection_ = sideButton(
        QStringLiteral("TAKE OUT OF THE CAVE\u2026"), QStringLiteral("caveRemoveSection"),
        QStringLiteral("Take the chosen section out of the cave (the library keeps it)"), panel);
    // removeSection is a coroutine, so its task is handed to MyHomePageState::launch rather than
    // called and dropped.
    connect(removeSection_, &QPushButton::clicked, this,
            [this] { MyHomePageState::launch(removeSection(sections_->currentRow())); });
    connect(sections_, &QListWidget::currentRowChanged, this,
            [this](int row) { removeSection_->setEnabled(row >= 0); });
    column->addWidget(removeSection_, 0, Qt::AlignLeft);

    column->addWidget(editHeading(QStringLiteral("The cave"), panel));
    auto* strip = new QWidget(panel);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    auto* rename = new QPushButton(QStringLiteral("RENAME\u2026"), strip);
    rename->setObjectName(QStringLiteral("caveRename"));
    rename->setToolTip(QStringLiteral("Give the cave another name"));
    connect(rename, &QPushButton::clicked, this, [this] { renameCave(); });
    auto* remove = new QPushButton(QStringLiteral("DELETE\u2026"), strip);
    remove->setObjectName(QStringLiteral("caveDelete"));
    remove->setToolTip(QStringLiteral("Delete the cave; its sections stay in the library"));
    connect(remove, &QPushButton::clicked, this, &CaveView::deleteCave);
    row->addWidget(rename);
    row->addWidget(remove);
    row->addStretch(1);
    column->addWidget(strip);
}

// A name given in cave.stationNames wins, and the first matching entry is used. Otherwise the
// station reads as its section's label, a dot and its number: station 7 of a section labelled P03
// becomes "P03.7".
QString CaveView::refName(const cave::StationRef& ref) const {
    const cave::Cave& cave = document_.cave();
    for (const cave::StationName& given : cave.stationNames) {
        if (given.station == ref) return QString::fromStdString(given.name);
    }
    return sectionLabel(cave, ref.sectionId) + QStringLiteral(".%1").arg(ref.station);
}

// Rebuilds the joins, trips and sections lists from scratch out of the document's cave, so it can
// run after every reload. The rows' order and data are what removeLink, editTrip and removeSection
// rely on.
void CaveView::showEdits() {
    const cave::Cave& cave = document_.cave();
    // Another cave opened: what the page said of the last one goes.
    if (listed_ && listed_->id != cave.id) showEditLine(QString(), false);
    // A copy of the cave is kept, so the next call can tell whether another cave has been opened.
    listed_ = cave;
    links_->clear();
    // Rows come in a fixed order: joins, then fixed points, then the warnings for joins or fixed
    // points whose station is gone.
    for (const cave::Join& join : cave.joins) {
        auto* item = new QListWidgetItem(
            QStringLiteral("Join %1 = %2").arg(refName(join.a), refName(join.b)), links_);
        item->setData(kKindRole, static_cast<int>(LinkKind::Join));
        item->setData(kIdRole, QVariant::fromValue<qlonglong>(join.id));
    }
    for (const cave::FixedPoint& point : cave.fixedPoints) {
        auto* item = new QListWidgetItem(
            QStringLiteral("%1 fixed: %2").arg(refName(point.station), fixedText(point)), links_);
        item->setData(kKindRole, static_cast<int>(LinkKind::FixedPoint));
        item->setData(kIdRole, QVariant::fromValue<qlonglong>(point.id));
    }
    // A join or fixed point whose station is gone is kept: it can be removed too.
    for (const cave::ReferenceWarning& warning : cave.referenceWarnings) {
        // Only warnings about a join or a fixed point belong in this list; every other kind is
        // skipped.
        if (warning.kind != cave::ReferenceWarning::Kind::Join &&
            warning.kind != cave::ReferenceWarning::Kind::FixedPoint)
            continue;
        auto* item = new QListWidgetItem(QString::fromStdString(warning.text), links_);
        // The dark orange text sets these rows apart from the rows of joins and fixed points that
        // still have their station.
        item->setForeground(QColor(0xBF, 0x36, 0x0C));
        item->setData(kKindRole, static_cast<int>(warning.kind == cave::ReferenceWarning::Kind::Join
                                                      ? LinkKind::Join
                                                      : LinkKind::FixedPoint));
        // The warning's id stands as the join's or fixed point's id, so removeLink removes these
        // rows like any other.
        item->setData(kIdRole, QVariant::fromValue<qlonglong>(warning.id));
    }
    // The placeholder has no flags, so it cannot be chosen, and it has no id data.
    if (links_->count() == 0) {
        auto* none = new QListWidgetItem(QStringLiteral("None yet"), links_);
        none->setFlags(Qt::NoItemFlags);
    }
    // clear() leaves no row chosen, so each button is reset to match.
    removeLink_->setEnabled(false);

    trips_->clear();
    // Rows follow cave.trips one for one; editTrip turns a row number straight into an index into
    // cave.trips.
    for (const cave::Trip& trip : cave.trips) trips_->addItem(tripText(trip, cave));
    editTrip_->setEnabled(false);

    sections_->clear();
    for (const cave::CaveSection& section : cave.sections) {
        // The count is the number of shots in the section's own survey data.
        auto* item = new QListWidgetItem(QStringLiteral("%1 (%2 shots)")
                                             .arg(QString::fromStdString(section.surveyName))
                                             .arg(section.section.shots.size()),
                                         sections_);
        item->setData(kIdRole, QVariant::fromValue<qlonglong>(section.sectionId));
    }
    removeSection_->setEnabled(false);
}

// Empty text hides the line. Red marks a refusal, green marks success.
void CaveView::showEditLine(const QString& text, bool error) {
    editLine_->setText(text);
    editLine_->setStyleSheet(error ? QStringLiteral("color: #B71C1C; padding: 4px 16px;")
                                   : QStringLiteral("color: #1B5E20; padding: 4px 16px;"));
    editLine_->setVisible(!text.isEmpty());
    // Good news fades; a refusal stays until the next edit replaces it.
    const int shown = ++editLineShown_;
    // Refusals and empty text start no timer.
    if (!error && !text.isEmpty()) {
        QTimer::singleShot(kEditLineFadeMs, this, [this, shown] {
            if (shown == editLineShown_) editLine_->hide();
        });
    }
}

// Runs the edit through refusedCaveEdit on service_. A returned string is a refusal: it is shown
// in red and the document is not reloaded. Otherwise `done` is shown in green and the document is
// read again. The parameters are taken by value, so they live in the coroutine frame across the
// co_await.
QCoro::Task<> CaveView::storeEdit(QString done, std::function<void(CaveStore&)> edit) {
    auto storing = ownedBy(this, refusedCaveEdit(service_, std::move(edit)));
    const std::optional<QString> refused = co_await storing;
    if (refused) {
        showEditLine(*refused, true);
        co_return;
    }
    showEditLine(done, false);
    // The reload is launched as its own task, so storeEdit ends without waiting for it. The
    // document pointer is passed as an argument, not captured, because a coroutine lambda's
    // captures die with the temporary lambda while its arguments are copied into the frame.
    MyHomePageState::launch(
        [](CaveDocument* document) -> QCoro::Task<> { co_await document->reload(); }(&document_));
}

// Gives the dialog the library service and deletes it when it closes. When it reports a stored
// edit, the edit line is cleared and the document is reloaded. open() is window-modal and returns
// at once, so the caller gets the dialog while it is still showing.
void CaveView::openEditDialog(CaveEditDialog* dialog) {
    dialog->setService(service_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &CaveEditDialog::stored, this, [this] {
        showEditLine(QString(), false);
        MyHomePageState::launch([](CaveDocument* document) -> QCoro::Task<> {
            co_await document->reload();
        }(&document_));
    });
    dialog->open();
}

// Returns null when there is no result on show, no chosen station, a chosen index past the
// result's stations, or a station with no refs. Only the station's first ref is fixed. The trip is
// that ref's section's trip; if several trips match, the last one wins, and if none matches the
// trip is left empty.
CaveFixDialog* CaveView::fixChosenStation() {
    if (!shown_ || !chosen_ || *chosen_ >= shown_->stations.size()) return nullptr;
    const cave::ResultStation& station = shown_->stations[*chosen_];
    if (station.refs.empty()) return nullptr;
    const cave::StationRef ref = station.refs.front();
    const cave::Cave& cave = document_.cave();
    std::optional<cave::Trip> trip;
    for (const cave::CaveSection& section : cave.sections) {
        if (section.sectionId != ref.sectionId) continue;
        for (const cave::Trip& t : cave.trips) {
            if (t.id == section.tripId) trip = t;
        }
    }
    // The cave's current fixed points go to the dialog along with the station.
    auto* dialog = new CaveFixDialog(document_.caveId(), ref, QString::fromStdString(station.name),
                                     trip, this, cave.fixedPoints);
    openEditDialog(dialog);
    return dialog;
}

// Returns null in the same cases as fixChosenStation and names only the first ref. The field
// starts empty when refName gives just the SECTION.N default (no given name yet); otherwise it
// holds the given name. Example: P03.7 named "sump 1" opens with "sump 1", and P03.7 with no name
// opens empty.
CaveTextDialog* CaveView::nameChosenStation() {
    if (!shown_ || !chosen_ || *chosen_ >= shown_->stations.size()) return nullptr;
    const cave::ResultStation& station = shown_->stations[*chosen_];
    if (station.refs.empty()) return nullptr;
    const cave::StationRef ref = station.refs.front();
    const int64_t caveId = document_.caveId();
    auto* dialog = new CaveTextDialog(
        QStringLiteral("Name %1").arg(QString::fromStdString(station.name)),
        QStringLiteral("caveNameDialog"),
        QStringLiteral("A name of its own for %1 (\"entrance\", \"sump 1\"); empty gives it back "
                       "%2:")
            .arg(QString::fromStdString(station.name),
                 sectionLabel(document_.cave(), ref.sectionId) +
                     QStringLiteral(".%1").arg(ref.station)),
        refName(ref) == sectionLabel(document_.cave(), ref.sectionId) +
                            QStringLiteral(".%1").arg(ref.station)
            ? QString()
            : refName(ref),
        [caveId, ref](const std::string& name) -> CaveEdit {
            // The edit copies caveId, ref and the typed name, and passes the name to renameStation
            // as typed, empty included.
            return
                [caveId, ref, name](CaveStore& store) { store.renameStation(caveId, ref, name); };
        },
        this);
    openEditDialog(dialog);
    return dialog;
}

// Reads the document's cave as it is now. Any row outside cave.trips, -1 included, returns null.
CaveTripDialog* CaveView::editTrip(int row) {
    const cave::Cave& cave = document_.cave();
    if (row < 0 || static_cast<std::size_t>(row) >= cave.trips.size()) return nullptr;
    const cave::Trip& trip = cave.trips[static_cast<std::size_t>(row)];
    auto* dialog = new CaveTripDialog(trip, QString::fromStdString(trip.date.formatDate()), this);
    openEditDialog(dialog);
    return dialog;
}

// Returns null when no cave is open. The field starts with the cave's current name.
CaveTextDialog* CaveView::renameCave() {
    if (!document_.isOpen()) return nullptr;
    const int64_t caveId = document_.caveId();
    auto* dialog = new CaveTextDialog(
        QStringLiteral("Rename the cave"), QStringLiteral("caveRenameDialog"),
        QStringLiteral("The cave's new name:"), QString::fromStdString(document_.cave().name),
        [caveId](const std::string& name) -> CaveEdit {
            return [caveId, name](CaveStore& store) { store.renameCave(caveId, name); };
        },
        this);
    openEditDialog(dialog);
    return dialog;
}

// Does nothing for no row chosen or for a row with no id. The row's text is copied before
// launching, because the list is rebuilt on reload. A join row gives an edit line such as
// "Removed: Join P03.7 = P04.0".
void CaveView::removeLink(int row) {
    const QListWidgetItem* item = links_->item(row);
    if (!item || !item->data(kIdRole).isValid()) return;
    const auto kind = static_cast<LinkKind>(item->data(kKindRole).toInt());
    const int64_t id = item->data(kIdRole).toLongLong();
    const int64_t caveId = document_.caveId();
    const QString text = item->text();
    if (kind == LinkKind::Join) {
        MyHomePageState::launch(
            storeEdit(QStringLiteral("Removed: %1").arg(text),
                      [caveId, id](CaveStore& store) { store.removeJoin(caveId, id); }));
    } else {
        MyHomePageState::launch(
            storeEdit(QStringLiteral("Removed: %1").arg(text),
                      [caveId, id](CaveStore& store) { store.removeFixedPoint(caveId, id); }));
    }
}

// Without a service, or with no section row, it returns before asking. Otherwise sectionRemoval
// reports the section's name and the joins, fixed points and station names that go with it; a
// thrown error is shown in red and nothing is asked.
QCoro::Task<> CaveView::removeSection(int row) {
    const QListWidgetItem* item = sections_->item(row);
    if (!item || !service_) co_return;
    const int64_t sectionId = item->data(kIdRole).toLongLong();
    const int64_t caveId = document_.caveId();
    const QString caveName = QString::fromStdString(document_.cave().name);
    SectionRemoval removal;
    try {
        auto asking = ownedBy(this, sectionRemoval(*service_, caveId, sectionId));
        removal = co_await asking;
    } catch (const std::exception& e) {
        showEditLine(QString::fromUtf8(e.what()), true);
        co_return;
    }
    const QString section = QString::fromStdString(removal.section);
    QStringList going;
    // Adds a line such as "its joins: P03.7 = P04.0" only when that group has items.
    const auto list = [&going](const char* what, const std::vector<std::string>& items) {
        if (items.empty()) return;
        QStringList names;
        for (const std::string& name : items) names << QString::fromStdString(name);
        going << QStringLiteral("%1: %2").arg(QLatin1String(what),
                                              names.join(QStringLiteral(", ")));
    };
    list("its joins", removal.joins);
    list("its fixed points", removal.fixedPoints);
    list("its station names", removal.stationNames);
    QString question = QStringLiteral("Take %1 out of %2?").arg(section, caveName);
    // Example: two joins and nothing else give "These go with it:" and then one line "its joins:
    // A, B". When all three groups are empty, the question says nothing else of the cave is on the
    // section.
    question += going.isEmpty()
                    ? QStringLiteral("\n\nNothing else of the cave is on it.")
                    : QStringLiteral("\n\nThese go with it:\n") + going.join(QLatin1Char('\n'));
    question += QStringLiteral("\n\nThe library keeps the section.");
    auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Take a section out"),
                                question, QMessageBox::Yes | QMessageBox::Cancel, this);
    box->setObjectName(QStringLiteral("caveRemoveSectionQuestion"));
    box->button(QMessageBox::Yes)->setText(QStringLiteral("Take it out"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The ids and section name are captured by value, because the box answers after this coroutine
    // has already returned past open().
    connect(box, &QMessageBox::finished, this, [this, caveId, sectionId, section](int answer) {
        if (answer != QMessageBox::Yes) return;
        MyHomePageState::launch(storeEdit(
            QStringLiteral("Took %1 out of the cave").arg(section),
            [caveId, sectionId](CaveStore& store) { store.removeSection(caveId, sectionId); }));
    });
    box->open();
}

// Does nothing when no cave is open. The question counts the cave's joins, fixed points, trips and
// sections as they stand when it is asked.
void CaveView::deleteCave() {
    if (!document_.isOpen()) return;
    const cave::Cave& cave = document_.cave();
    const int64_t caveId = document_.caveId();
    const QString name = QString::fromStdString(cave.name);
    auto* box = new QMessageBox(
        QMessageBox::Warning, QStringLiteral("Delete the cave"),
        QStringLiteral("Delete %1 with its %2 joins, %3 fixed points and %4 trips?\n\nIts %5 "
                       "sections stay in the library.")
            .arg(name)
            .arg(cave.joins.size())
            .arg(cave.fixedPoints.size())
            .arg(cave.trips.size())
            .arg(cave.sections.size()),
        QMessageBox::Yes | QMessageBox::Cancel, this);
    box->setObjectName(QStringLiteral("caveDeleteQuestion"));
    box->button(QMessageBox::Yes)->setText(QStringLiteral("Delete"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this, caveId](int answer) {
        if (answer != QMessageBox::Yes) return;
        // self, the service and the id are arguments rather than captures, for the same lifetime
        // reason as in storeEdit. The service is the one set when the caver answers.
        MyHomePageState::launch([](CaveView* self, LibraryService* service,
                                   int64_t id) -> QCoro::Task<> {
            auto deleting = ownedBy(
                self, refusedCaveEdit(service, [id](CaveStore& store) { store.deleteCave(id); }));
            const std::optional<QString> refused = co_await deleting;
            if (refused) {
                self->showEditLine(*refused, true);
                co_return;
            }
            // On success the edit line is cleared, then caveDeleted and closed are emitted in that
            // order.
            self->showEditLine(QString(), false);
            emit self->caveDeleted();
            emit self->closed();
        }(this, service_, caveId));
    });
    box->open();
}

// Up to three passes over the result's stations; each stops at its first match, and a later pass
// runs only if the earlier ones found nothing. So an exact name match beats a section match, and a
// section match beats a substring match, whatever their indices. Example: "p03" first looks for a
// station so named; failing that it takes station 0 of section P03; only then does it take the
// first name containing "p03".
bool CaveView::findStation(const QString& text) {
    const QString wanted = folded(text);
    std::optional<std::size_t> found;
    if (shown_ && !wanted.isEmpty()) {
        const cave::Cave& cave = document_.cave();
        const auto& stations = shown_->stations;
        // Its name as shown, a given name, or SECTION.N of any of its stations.
        for (std::size_t i = 0; i < stations.size() && !found; ++i) {
            // The station's own name is checked first; a match there skips its refs.
            if (folded(QString::fromStdString(stations[i].name)) == wanted) found = i;
            for (const cave::StationRef& ref : stations[i].refs) {
                if (found) break;
                if (folded(refName(ref)) == wanted ||
                    folded(sectionLabel(cave, ref.sectionId) +
                           QStringLiteral(".%1").arg(ref.station)) == wanted)
                    found = i;
            }
        }
        // A section: its first station.
        for (std::size_t i = 0; i < stations.size() && !found; ++i) {
            for (const cave::StationRef& ref : stations[i].refs) {
                // Station number 0 is taken as the section's first station.
                if (ref.station == 0 && folded(sectionLabel(cave, ref.sectionId)) == wanted) {
                    found = i;
                    break;
                }
            }
        }
        // Else the first whose name holds the text.
        for (std::size_t i = 0; i < stations.size() && !found; ++i) {
            if (folded(QString::fromStdString(stations[i].name)).contains(wanted)) found = i;
        }
    }
    // The refusal quotes the typed text with only its surrounding spaces trimmed.
    if (!found) {
        showEditLine(QStringLiteral("No station \"%1\" in this cave.").arg(text.trimmed()), true);
        return false;
    }
    // The station is chosen first, then centred in the plan and the profile, then flown to in the
    // 3-D view.
    chooseStation(*found);
    plan_->centreOn(*found);
    profile_->centreOn(*found);
    view3d_->flyTo(*found);
    // The success line names the station as the result names it, not as it was typed.
    showEditLine(
        QStringLiteral("Found %1").arg(QString::fromStdString(shown_->stations[*found].name)),
        false);
    return true;
}

}  // namespace quavin
