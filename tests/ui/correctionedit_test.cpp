// Correcting a section in the window: cells edited in the shot table and
// their marks, values refused as typed, delete/restore, reverse and insert
// from the keys and the context menu, split, rename and station notes through
// their dialogs, revert, undo and redo through the Edit menu across sections
// and across a restart on the same library, the cards and exports using the
// corrected sections, hints, and a window without a library saying so.
#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>

#include "correctedexport.h"
#include "datatab.h"
#include "library.h"
#include "libraryservice.h"
#include "messagebar.h"
#include "sectioncarddelegate.h"
#include "sectionview.h"
#include "sectionviewtable.h"
#include "shotbuilder.h"
#include "sqlitedb.h"
#include "transferdecoder.h"
#include "transferencoder.h"
#include "windowfixture.h"

namespace quavin::test {
namespace {

Section named(std::string name, int day, std::vector<Shot> shots) {
    Section section;
    section.name = std::move(name);
    section.shots = std::move(shots);
    section.dateSurvey = LocalDateTime::fromCalendar(2024, 3, day, 10, 15, 0);
    return section;
}

// Two sections of plain legs; BBB's second shot has in and out headings 5
// degrees apart (a hint).
std::vector<Section> survey() {
    std::vector<Shot> a;
    for (int k = 0; k < 6; ++k) {
        Shot s = leg(4.0 + k, 300 * k, 2.0 * k, 2.0 * k + 2.0);
        s.headingIn = s.headingOut;
        a.push_back(s);
    }
    std::vector<Shot> b;
    for (int k = 0; k < 4; ++k) {
        Shot s = leg(3.0, 900, 1.0, 1.0);
        s.headingIn = s.headingOut;
        b.push_back(s);
    }
    b[1].headingIn = b[1].headingOut + 50;
    return {named("AAA", 4, a), named("BBB", 5, b)};
}

class CorrectionEditTest : public WindowFixture {
protected:
    QTemporaryDir dir;
    QString libraryPath;
    std::vector<Section> sections;  // as the window lists them

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        libraryPath = dir.filePath(QStringLiteral("library.sqlite"));
        const std::vector<uint8_t> bytes = encodeSections(survey(), 5);
        {
            Library library(libraryPath.toStdString());
            DownloadInput input;
            input.bytes = bytes;
            input.decodeYear = 2024;
            library.importDownload(input);
        }
        sections = decodeSections(bytes, 2024);
        ASSERT_EQ(sections.size(), 2u);
        openWindow();
    }

    std::unique_ptr<LibraryService> service;

    // A window on the library (a new state, window and connection each time:
    // a restart).
    void openWindow() {
        window.reset();
        state.reset();
        service.reset();
        service = std::make_unique<LibraryService>(libraryPath);
        correctForExport = correctionsFunction(*service);
        build(false);
        state->setState([&] { state->corrections.setLibrary(service.get()); });
        state->showSections(sections, {SectionSource::Kind::Library, "library"});
        window->show();
        settle();
    }

    // Runs the window until what it sent to the library came back and what
    // the library holds was read again.
    void settle() {
        const auto idle = [&] {
            return !state || (!state->corrections.busy() && (!service || service->pending() == 0));
        };
        // An editor commits from a posted event: twice, so what it sent is waited for.
        for (int round = 0; round < 2; ++round) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            runUntil(idle);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    SectionView& page() { return *window->sectionView(); }
    SectionShotTable& table() { return *page().shotTable(); }
    QTableView& view() { return *page().shotTableView(); }

    void open(int row) {
        emit window->dataTab()->sectionOpened(row);
        settle();
    }

    QModelIndex cell(int row, int column) { return table().index(row, column); }
    QString textAt(int row, int column) { return table().cellText(row, column); }

    // Types `text` into the cell's editor as the caver does, and presses Enter.
    QLineEdit* typeInto(int row, int column, const QString& text, bool enter = true) {
        view().setFocus();
        view().setCurrentIndex(cell(row, column));
        view().edit(cell(row, column));
        auto* editor = view().findChild<QLineEdit*>(QStringLiteral("shotCellEditor"));
        EXPECT_NE(editor, nullptr);
        if (!editor) return nullptr;
        editor->selectAll();
        QTest::keyClicks(editor, text);
        if (enter) commit(editor);
        return editor;
    }

    // Enter in an editor; the closed editor is gone before the next one opens.
    void commit(QWidget* editor) {
        QTest::keyClick(editor, Qt::Key_Return);
        settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void doubleClick(int row, int column) {
        const QRect rect = view().visualRect(cell(row, column));
        QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(view().viewport(), Qt::LeftButton, {}, rect.center());
        settle();
    }

    // Answers the page's open dialog of that name.
    void answer(const QString& dialogName, const QString& text) {
        settle();
        auto* dialog = page().findChild<QInputDialog*>(dialogName);
        ASSERT_NE(dialog, nullptr) << dialogName.toStdString();
        dialog->setTextValue(text);
        dialog->accept();
        settle();
    }

    // Triggers an action of the table's context menu over a cell.
    void fromMenu(int row, int column, const QString& action) {
        const QRect rect = view().visualRect(cell(row, column));
        emit view().customContextMenuRequested(rect.center());
        settle();
        auto* menu = page().findChild<QMenu*>(QStringLiteral("shotMenu"));
        ASSERT_NE(menu, nullptr);
        auto* item = menu->findChild<QAction*>(action);
        ASSERT_NE(item, nullptr) << action.toStdString();
        ASSERT_TRUE(item->isEnabled()) << action.toStdString();
        item->trigger();
        menu->close();
        settle();
    }

    QAction* editMenuAction(const QString& name) {
        auto* menu = page().findChild<QMenu*>(QStringLiteral("editMenu"));
        EXPECT_NE(menu, nullptr);
        for (QAction* a : menu->actions()) {
            if (a->objectName() == name) return a;
        }
        return nullptr;
    }

    std::size_t storedCorrections() {
        Library library(libraryPath.toStdString());
        return CorrectionStore(library).history().size();
    }
};

TEST_F(CorrectionEditTest, AnEditedCellIsStoredMarkedAndDrawn) {
    open(0);
    const double before = page().projection().stations[2].north;
    typeInto(1, SectionShotTable::Length, QStringLiteral("12.5"));

    EXPECT_EQ(textAt(1, SectionShotTable::Length), QStringLiteral("12.50"));
    EXPECT_TRUE(cell(1, SectionShotTable::Length).data(SectionShotTable::CorrectedRole).toBool());
    EXPECT_TRUE(cell(1, SectionShotTable::Length).data(Qt::FontRole).value<QFont>().italic());
    EXPECT_TRUE(cell(1, SectionShotTable::Length)
                    .data(Qt::ToolTipRole)
                    .toString()
                    .contains(QStringLiteral("The Quavin read 5.00")));
    EXPECT_FALSE(
        cell(1, SectionShotTable::HeadingIn).data(SectionShotTable::CorrectedRole).toBool());
    // The drawing and the summary follow; the section as downloaded does not change.
    EXPECT_DOUBLE_EQ(page().shownSection().shots[1].length, 12.5);
    EXPECT_NE(page().projection().stations[2].north, before);
    EXPECT_DOUBLE_EQ(page().section().shots[1].length, 5.0);
    EXPECT_DOUBLE_EQ(state->sectionList.sections[0].shots[1].length, 5.0);
    EXPECT_EQ(storedCorrections(), 1u);

    // The type is a choice.
    view().setCurrentIndex(cell(2, SectionShotTable::Type));
    view().edit(cell(2, SectionShotTable::Type));
    auto* type = view().findChild<QComboBox*>(QStringLiteral("shotTypeEditor"));
    ASSERT_NE(type, nullptr);
    type->setCurrentText(QStringLiteral("CSB"));
    commit(type);
    EXPECT_EQ(textAt(2, SectionShotTable::Type), QStringLiteral("CSB"));

    // A note is free text.
    typeInto(0, SectionShotTable::Note, QStringLiteral("tight squeeze"));
    EXPECT_EQ(textAt(0, SectionShotTable::Note), QStringLiteral("tight squeeze"));
    screenshot(QStringLiteral("correction-edited"));
}

// The leg is drawn with its heading out: a corrected heading in is kept and
// marked, the caver is told it moves nothing, and the drawing stays.
TEST_F(CorrectionEditTest, ACorrectedCheckReadingSaysItDoesNotChangeTheDrawing) {
    open(0);
    const auto before = page().projection().stations[2];
    typeInto(1, SectionShotTable::HeadingIn, QStringLiteral("123.4"));
    EXPECT_TRUE(
        cell(1, SectionShotTable::HeadingIn).data(SectionShotTable::CorrectedRole).toBool());
    EXPECT_EQ(page().projection().stations[2].east, before.east);
    EXPECT_EQ(page().projection().stations[2].north, before.north);
    const QString line = text(QStringLiteral("editLine"));
    EXPECT_TRUE(line.contains(QStringLiteral("the leg uses headingOut"))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("do not change"))) << line.toStdString();

    // The heading out moves the leg, and needs no such word.
    typeInto(1, SectionShotTable::HeadingOut, QStringLiteral("123.4"));
    EXPECT_NE(page().projection().stations[2].north, before.north);
    EXPECT_TRUE(find<QLabel>(QStringLiteral("editLine"))->isHidden());
}

// An edit redraws the rows it changed, not the whole table: every row that
// shows something new must be among the rows redrawn, or the table shows a
// stale reading.
TEST_F(CorrectionEditTest, AnEditRedrawsEveryRowItChangedAndOnlyThose) {
    open(0);
    const auto shown = [&] {
        std::vector<QStringList> rows;
        for (int row = 0; row < table().rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < SectionShotTable::ColumnCount; ++column) {
                const QModelIndex at = cell(row, column);
                cells << at.data(Qt::DisplayRole).toString()
                      << at.data(SectionShotTable::HintRole).toString()
                      << at.data(SectionShotTable::CorrectedRole).toString()
                      << at.data(SectionShotTable::DeletedRole).toString();
            }
            rows.push_back(cells);
        }
        return rows;
    };
    const auto key = [&](int row) { return table().shotAt(row)->key; };
    const auto setValue = [](ShotKey shot, ShotField field, std::string value) {
        Correction c;
        c.kind = Correction::Kind::SetValue;
        c.shot = shot;
        c.field = field;
        c.value = std::move(value);
        return c;
    };
    const auto onShot = [](Correction::Kind kind, ShotKey shot, std::string value = {}) {
        Correction c;
        c.kind = kind;
        c.shot = shot;
        c.value = std::move(value);
        return c;
    };
    struct Case {
        const char* what;
        Correction correction;
        std::vector<int> untouched;  // rows an edit in place must leave alone
    };
    const std::vector<Case> cases = {
        {"a heading", setValue(key(1), ShotField::HeadingIn, "31"), {0, 4}},
        {"a note", setValue(key(3), ShotField::Note, "mud"), {0, 5}},
        {"a deleted shot: later stations renumber",
         onShot(Correction::Kind::DeleteShot, key(2)),
         {0}},
        {"a station note", onShot(Correction::Kind::StationNote, key(4), "B: low crawl"), {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<QStringList> before = shown();
        std::vector<std::pair<int, int>> redrawn;
        bool reset = false;
        const auto changed = QObject::connect(&table(), &QAbstractItemModel::dataChanged,
                                              [&](const QModelIndex& from, const QModelIndex& to) {
                                                  redrawn.emplace_back(from.row(), to.row());
                                              });
        const auto resets =
            QObject::connect(&table(), &QAbstractItemModel::modelReset, [&] { reset = true; });
        ASSERT_TRUE(page().applyCorrection(c.correction));
        settle();
        QObject::disconnect(changed);
        QObject::disconnect(resets);
        EXPECT_FALSE(reset);
        const auto isRedrawn = [&](int row) {
            return std::any_of(redrawn.begin(), redrawn.end(), [row](const auto& range) {
                return range.first <= row && row <= range.second;
            });
        };
        const std::vector<QStringList> after = shown();
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t row = 0; row < after.size(); ++row) {
            if (after[row] != before[row]) {
                EXPECT_TRUE(isRedrawn(static_cast<int>(row))) << row;
            }
        }
        for (const int row : c.untouched) {
            EXPECT_FALSE(isRedrawn(row)) << row;
        }
    }
}

// The library file appears after the window chose it (the first download
// kept, or the tool correcting meanwhile): what the window knew of the section
// before must not stand for what the file holds.
TEST_F(CorrectionEditTest, ALibraryMadeLaterIsCorrectedFromWhatItHolds) {
    const QString later = dir.filePath(QStringLiteral("later.sqlite"));
    LibraryService laterService(later);
    CorrectionBook& book = state->corrections;
    book.setLibrary(&laterService);
    settle();
    EXPECT_FALSE(QFile::exists(later));
    const Section& downloaded = sections[0];
    EXPECT_FALSE(book.correctedShared(downloaded)->front().changed());
    Correction first;
    first.kind = Correction::Kind::SetValue;
    first.shot = {1, 0};
    first.field = ShotField::Length;
    first.value = "12.5";
    {
        Library library(later.toStdString());
        const std::vector<uint8_t> bytes = encodeSections(survey(), 5);
        DownloadInput input;
        input.bytes = bytes;
        input.decodeYear = 2024;
        library.importDownload(input);
        CorrectionStore store(library);
        const std::optional<int64_t> id = store.sectionIdOf(downloaded);
        ASSERT_TRUE(id.has_value());
        const CorrectionOutcome made = store.correct(*id, downloaded, first);
        ASSERT_TRUE(made.made()) << made.reason;
    }
    Correction second = first;
    second.value = "13";
    ASSERT_FALSE(state->correct(downloaded, second).has_value());
    ASSERT_TRUE(runUntil([&] { return !book.busy() && laterService.pending() == 0; }));
    Library library(later.toStdString());
    const std::vector<StoredCorrection> history = CorrectionStore(library).history();
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[1].correction.previous, history[0].correction.value);
    EXPECT_DOUBLE_EQ(book.correctedShared(downloaded)->front().section.shots[1].length, 13.0);
    book.setLibrary(nullptr);
}

// Another program (the tool's `correct`, another window) corrects a section
// while the window shows it: the window shows what the file holds once the
// library's generation moves, and its own next correction replaces that value.
TEST_F(CorrectionEditTest, ACorrectionMadeElsewhereShowsAndIsWhatTheNextOneReplaces) {
    service->setWatching(true, 50);
    open(0);
    typeInto(1, SectionShotTable::Length, QStringLiteral("6.66"));
    ASSERT_EQ(textAt(1, SectionShotTable::Length), QStringLiteral("6.66"));
    {
        Library library(libraryPath.toStdString());
        CorrectionStore store(library);
        const std::optional<int64_t> id = store.sectionIdOf(sections[0]);
        ASSERT_TRUE(id.has_value());
        Correction other;
        other.kind = Correction::Kind::SetValue;
        other.shot = {1, 0};
        other.field = ShotField::Length;
        other.value = "8.88";
        const CorrectionOutcome made = store.correct(*id, other);
        ASSERT_TRUE(made.made()) << made.reason;
        EXPECT_EQ(made.stored->correction.previous, "6.66");
    }
    EXPECT_TRUE(runUntil([&] { return textAt(1, SectionShotTable::Length) == "8.88"; },
                         std::chrono::seconds(5)))
        << textAt(1, SectionShotTable::Length).toStdString();
    EXPECT_EQ(window->undoAction()->text(),
              QStringLiteral("Undo the length of shot 1\u20132 in AAA"));

    typeInto(1, SectionShotTable::Length, QStringLiteral("7.77"));
    EXPECT_EQ(textAt(1, SectionShotTable::Length), QStringLiteral("7.77"));
    Library library(libraryPath.toStdString());
    const std::vector<StoredCorrection> history = CorrectionStore(library).history();
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[2].correction.value, "7.77");
    EXPECT_EQ(history[2].correction.previous, "8.88");
}

// An undo the library cannot do (another program undid it first) says so and
// never "Undone"; the window then shows what the file holds.
TEST_F(CorrectionEditTest, AnUndoTheLibraryDidNotDoSaysWhy) {
    open(0);
    typeInto(1, SectionShotTable::Length, QStringLiteral("6.66"));
    {
        Library library(libraryPath.toStdString());
        ASSERT_TRUE(CorrectionStore(library).undo().has_value());
    }
    ASSERT_TRUE(window->undoAction()->isEnabled());  // the window has not looked yet
    window->undoAction()->trigger();
    settle();
    ASSERT_TRUE(state->message.has_value());
    EXPECT_FALSE(state->message->text.contains(QStringLiteral("Undone")))
        << state->message->text.toStdString();
    EXPECT_TRUE(state->message->text.startsWith(QStringLiteral("Not undone: ")))
        << state->message->text.toStdString();
    EXPECT_EQ(textAt(1, SectionShotTable::Length), QStringLiteral("5.00"));
    EXPECT_FALSE(window->undoAction()->isEnabled());
    EXPECT_TRUE(window->redoAction()->isEnabled());
}

// While the library is held by another writer (an import of a whole memory
// takes seconds), an edit returns at once and says the window waits; it is
// made when the library is free.
TEST_F(CorrectionEditTest, AnEditWhileTheLibraryIsHeldWaitsAndIsThenMade) {
    open(0);
    Library holder(libraryPath.toStdString());
    holder.database().exec("BEGIN IMMEDIATE");
    QElapsedTimer timer;
    timer.start();
    typeInto(1, SectionShotTable::Length, QStringLiteral("9.5"), false);
    auto* editor = view().findChild<QLineEdit*>(QStringLiteral("shotCellEditor"));
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_TRUE(runUntil(
        [&] {
            return state->message &&
                   state->message->text.startsWith(QStringLiteral("Waiting for the library"));
        },
        std::chrono::seconds(3)));
    EXPECT_EQ(textAt(1, SectionShotTable::Length), QStringLiteral("5.00"));
    holder.database().exec("COMMIT");
    settle();
    EXPECT_EQ(textAt(1, SectionShotTable::Length), QStringLiteral("9.50"));
    EXPECT_EQ(storedCorrections(), 1u);
}

// Two sections with the same name and survey time are two sections of the
// library: each keeps its own corrections, in the window and in the exports.
TEST_F(CorrectionEditTest, TwoSectionsWithTheSameNameAndTimeKeepTheirOwnCorrections) {
    std::vector<Shot> a;
    std::vector<Shot> b;
    for (int k = 0; k < 4; ++k) {
        a.push_back(leg(5.0, 1000, 1.0, 1.0));
        b.push_back(leg(4.0, 2000, 2.0, 2.0));
    }
    const std::vector<uint8_t> bytes = encodeSections({named("DUP", 9, a), named("DUP", 9, b)}, 5);
    {
        Library library(libraryPath.toStdString());
        DownloadInput input;
        input.bytes = bytes;
        input.decodeYear = 2024;
        library.importDownload(input);
        ASSERT_EQ(library.sections().size(), 4u);
    }
    sections = decodeSections(bytes, 2024);
    ASSERT_EQ(sections.size(), 2u);
    openWindow();
    open(0);
    typeInto(1, SectionShotTable::Length, QStringLiteral("9.99"));
    emit page().closed();
    open(1);
    EXPECT_EQ(textAt(1, SectionShotTable::Length), QStringLiteral("4.00"));
    typeInto(1, SectionShotTable::Length, QStringLiteral("7.77"));
    emit page().closed();
    open(0);
    EXPECT_EQ(textAt(1, SectionShotTable::Length), QStringLiteral("9.99"));
    emit page().closed();
    open(1);
    EXPECT_EQ(textAt(1, SectionShotTable::Length), QStringLiteral("7.77"));

    // What every export writes (the corrected list) ...
    const SectionList exported = correctForExport(state->sectionList);
    ASSERT_EQ(exported.sections.size(), 2u);
    EXPECT_DOUBLE_EQ(exported.sections[0].shots[1].length, 9.99);
    EXPECT_DOUBLE_EQ(exported.sections[1].shots[1].length, 7.77);
    // ... and the files.
    for (const SurveyFormat format : {SurveyFormat::Csv, SurveyFormat::Survex}) {
        const QString path = dir.filePath(QStringLiteral("dup") +
                                          QString::fromUtf8(surveyFormatInfo(format).suffix));
        dialog.answers.push_back(path);
        QCoro::waitFor(state->onExport(format));
        settleWrites();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QString text = QString::fromUtf8(file.readAll());
        EXPECT_TRUE(text.contains(QStringLiteral("9.99"))) << path.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("7.77"))) << path.toStdString();
    }
}

TEST_F(CorrectionEditTest, ABadValueIsRefusedInPlaceWithItsReasonAndNeverStored) {
    open(0);
    struct Case {
        int column;
        const char* typed;
        const char* reason;  // a part of what the caver reads
    };
    const Case cases[] = {
        {SectionShotTable::Length, "-1", "negative"},
        {SectionShotTable::Length, "abc", "number"},
        {SectionShotTable::Length, "12,5", "not a number"},
        {SectionShotTable::HeadingIn, "360", "360"},
        {SectionShotTable::PitchOut, "91", "90"},
        {SectionShotTable::DepthIn, "400", "327.67"},
        {SectionShotTable::Left, "-0.5", "negative"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const QString before = textAt(1, c.column);
        QLineEdit* editor = typeInto(1, c.column, QString::fromUtf8(c.typed), false);
        ASSERT_NE(editor, nullptr);
        // While typing: the field turns red and says why.
        EXPECT_TRUE(editor->toolTip().contains(QString::fromUtf8(c.reason)))
            << editor->toolTip().toStdString();
        EXPECT_FALSE(editor->styleSheet().isEmpty());
        commit(editor);
        EXPECT_EQ(textAt(1, c.column), before);
        EXPECT_FALSE(cell(1, c.column).data(SectionShotTable::CorrectedRole).toBool());
        const QString line = text(QStringLiteral("editLine"));
        EXPECT_TRUE(line.contains(QStringLiteral("Not changed"))) << line.toStdString();
        EXPECT_TRUE(line.contains(QString::fromUtf8(c.reason))) << line.toStdString();
    }
    EXPECT_EQ(storedCorrections(), 0u);
    EXPECT_FALSE(window->undoAction()->isEnabled());
}

TEST_F(CorrectionEditTest, DeleteReverseAndInsertFromTheKeysAndTheMenu) {
    open(0);
    const std::size_t shots = page().shownSection().shots.size();
    view().setFocus();
    view().setCurrentIndex(cell(2, SectionShotTable::Length));
    QTest::keyClick(&view(), Qt::Key_Delete);
    settle();
    // The deleted row stays, struck through; the section counts one shot less.
    EXPECT_EQ(table().rowCount(), static_cast<int>(shots));
    EXPECT_TRUE(cell(2, 0).data(SectionShotTable::DeletedRole).toBool());
    EXPECT_TRUE(cell(2, SectionShotTable::Length).data(Qt::FontRole).value<QFont>().strikeOut());
    EXPECT_EQ(page().shownSection().shots.size(), shots - 1);
    EXPECT_EQ(textAt(3, SectionShotTable::From), QStringLiteral("2"));
    screenshot(QStringLiteral("correction-deleted"));
    // Restored from the menu.
    fromMenu(2, SectionShotTable::Length, QStringLiteral("deleteShot"));
    EXPECT_FALSE(cell(2, 0).data(SectionShotTable::DeletedRole).toBool());
    EXPECT_EQ(page().shownSection().shots.size(), shots);

    // Reversed: headings turned by 180 degrees, depths swapped.
    const Shot was = page().shownSection().shots[3];
    fromMenu(3, SectionShotTable::From, QStringLiteral("reverseShot"));
    const Shot now = page().shownSection().shots[3];
    EXPECT_EQ(now.headingOut, (was.headingIn + 1800) % 3600);
    EXPECT_DOUBLE_EQ(now.depthIn, was.depthOut);
    EXPECT_DOUBLE_EQ(now.depthOut, was.depthIn);

    // Inserted after shot 1: typed by hand, starting at the depth shot 1 ends.
    view().setCurrentIndex(cell(1, SectionShotTable::Length));
    QTest::keyClick(&view(), Qt::Key_Insert);
    settle();
    ASSERT_EQ(table().rowCount(), static_cast<int>(shots) + 1);
    EXPECT_TRUE(table().shotAt(2)->inserted);
    EXPECT_DOUBLE_EQ(table().shotAt(2)->shot.depthIn, table().shotAt(1)->shot.depthOut);
    // Its length is ready to be typed.
    auto* editor = view().findChild<QLineEdit*>(QStringLiteral("shotCellEditor"));
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, QStringLiteral("2.75"));
    commit(editor);
    EXPECT_EQ(textAt(2, SectionShotTable::Length), QStringLiteral("2.75"));
    EXPECT_EQ(page().shownSection().shots.size(), shots + 1);
}

TEST_F(CorrectionEditTest, SplitRenameAndStationNoteThroughTheirDialogs) {
    open(0);
    page().askRename();
    answer(QStringLiteral("renameDialog"), QStringLiteral("Entrance"));
    EXPECT_EQ(page().shownSection().name, "Entrance");
    EXPECT_TRUE(text(QStringLiteral("sectionTitle")).contains(QStringLiteral("Entrance")));

    // An empty name is refused with its reason.
    page().askRename();
    answer(QStringLiteral("renameDialog"), QString());
    EXPECT_EQ(page().shownSection().name, "Entrance");
    EXPECT_TRUE(text(QStringLiteral("editLine")).contains(QStringLiteral("Not changed")));

    fromMenu(2, SectionShotTable::From, QStringLiteral("stationNote"));
    answer(QStringLiteral("stationNoteDialog"), QStringLiteral("B: low crawl, draughting"));
    EXPECT_TRUE(textAt(2, SectionShotTable::From).contains(QStringLiteral("\u2691")));
    EXPECT_TRUE(cell(2, SectionShotTable::From)
                    .data(Qt::ToolTipRole)
                    .toString()
                    .contains(QStringLiteral("Lead, grade B")));

    fromMenu(4, SectionShotTable::From, QStringLiteral("splitSection"));
    answer(QStringLiteral("splitDialog"), QStringLiteral("AAB"));
    ASSERT_EQ(page().parts().size(), 2u);
    EXPECT_EQ(page().shownSection().shots.size(), 4u);
    EXPECT_EQ(page().parts()[1].section.name, "AAB");
    EXPECT_TRUE(text(QStringLiteral("sectionTitle")).contains(QStringLiteral("AAB")));
}

TEST_F(CorrectionEditTest, RevertACellAShotAndTheWholeSection) {
    open(0);
    typeInto(1, SectionShotTable::Length, QStringLiteral("9"));
    typeInto(1, SectionShotTable::HeadingOut, QStringLiteral("45"));
    typeInto(3, SectionShotTable::DepthIn, QStringLiteral("7.5"));
    page().deleteOrRestoreShot(4);

    fromMenu(1, SectionShotTable::Length, QStringLiteral("revertCell"));
    EXPECT_EQ(textAt(1, SectionShotTable::Length), QStringLiteral("5.00"));
    EXPECT_FALSE(cell(1, SectionShotTable::Length).data(SectionShotTable::CorrectedRole).toBool());
    EXPECT_TRUE(
        cell(1, SectionShotTable::HeadingOut).data(SectionShotTable::CorrectedRole).toBool());

    fromMenu(1, SectionShotTable::From, QStringLiteral("revertShot"));
    EXPECT_FALSE(
        cell(1, SectionShotTable::HeadingOut).data(SectionShotTable::CorrectedRole).toBool());
    EXPECT_TRUE(cell(3, SectionShotTable::DepthIn).data(SectionShotTable::CorrectedRole).toBool());

    editMenuAction(QStringLiteral("revertSection"))->trigger();
    settle();
    EXPECT_EQ(page().shownSection().shots, sections[0].shots);
    EXPECT_FALSE(cell(4, 0).data(SectionShotTable::DeletedRole).toBool());
    // Reverting is a correction too: undone, the corrections are back.
    window->undoAction()->trigger();
    settle();
    EXPECT_TRUE(cell(4, 0).data(SectionShotTable::DeletedRole).toBool());
    EXPECT_TRUE(cell(3, SectionShotTable::DepthIn).data(SectionShotTable::CorrectedRole).toBool());
}

TEST_F(CorrectionEditTest, UndoAndRedoThroughTheEditMenuAcrossSections) {
    open(0);
    typeInto(1, SectionShotTable::Length, QStringLiteral("8"));
    emit page().closed();
    open(1);
    typeInto(0, SectionShotTable::DepthOut, QStringLiteral("3.25"));
    settle();

    QAction* undo = editMenuAction(QStringLiteral("undo"));
    QAction* redo = editMenuAction(QStringLiteral("redo"));
    ASSERT_NE(undo, nullptr);
    ASSERT_NE(redo, nullptr);
    EXPECT_EQ(undo->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(redo->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());
    EXPECT_EQ(undo->text(), QStringLiteral("Undo the depth out of shot 0\u20131 in BBB"));

    undo->trigger();
    settle();
    EXPECT_EQ(textAt(0, SectionShotTable::DepthOut), QStringLiteral("1.00"));
    EXPECT_EQ(undo->text(), QStringLiteral("Undo the length of shot 1\u20132 in AAA"));
    EXPECT_EQ(redo->text(), QStringLiteral("Redo the depth out of shot 0\u20131 in BBB"));
    // Ctrl+Z undoes the other section's correction from this page.
    QTest::keySequence(window.get(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    settle();
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_TRUE(state->corrections.corrected(sections[0]).front().section.shots ==
                sections[0].shots);
    EXPECT_TRUE(text(QStringLiteral("sectionMessage")).contains(QStringLiteral("Undone")) ||
                state->message->text.contains(QStringLiteral("Undone")));

    QTest::keySequence(window.get(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    redo->trigger();
    settle();
    EXPECT_EQ(textAt(0, SectionShotTable::DepthOut), QStringLiteral("3.25"));
    EXPECT_FALSE(redo->isEnabled());
}

// What an undo or redo said goes with the caver's next edit: "Redone: ..."
// is not left on the page (nor in the Data tab's bar) beside later edits.
TEST_F(CorrectionEditTest, AnUndoneOrRedoneLineGoesWithTheNextEdit) {
    open(0);
    auto* line = page().findChild<QLabel*>(QStringLiteral("sectionMessage"));
    ASSERT_NE(line, nullptr);
    auto* dataBar = window->dataTab()->findChild<MessageBar*>(QStringLiteral("messageBar"));
    ASSERT_NE(dataBar, nullptr);
    typeInto(1, SectionShotTable::Length, QStringLiteral("8"));
    for (const char* step : {"Undone: ", "Redone: "}) {
        const bool undo = QLatin1String(step) == QLatin1String("Undone: ");
        QTest::keySequence(window.get(), undo ? QKeySequence(Qt::CTRL | Qt::Key_Z)
                                              : QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
        settle();
        EXPECT_TRUE(line->isVisible()) << step;
        EXPECT_TRUE(line->text().startsWith(QLatin1String(step))) << line->text().toStdString();

        // Only what the edits themselves said may show (on a loaded machine,
        // "Waiting for the library" and then "Changed.").
        const auto stepShown = [&] {
            return (line->isVisible() && line->text().startsWith(QLatin1String(step))) ||
                   (!dataBar->isHidden() && dataBar->text().startsWith(QLatin1String(step))) ||
                   (state->message && state->message->text.startsWith(QLatin1String(step)));
        };
        typeInto(2, SectionShotTable::Length, undo ? QStringLiteral("9") : QStringLiteral("9.5"));
        EXPECT_FALSE(stepShown()) << step << line->text().toStdString();
        typeInto(3, SectionShotTable::Length, undo ? QStringLiteral("7") : QStringLiteral("7.5"));
        EXPECT_FALSE(stepShown()) << step << line->text().toStdString();
        // The two edits undone: the next round redoes the first of them.
        if (undo) {
            for (int k = 0; k < 2; ++k) {
                window->undoAction()->trigger();
                settle();
            }
        }
    }
    EXPECT_EQ(textAt(3, SectionShotTable::Length), QStringLiteral("7.50"));
}

TEST_F(CorrectionEditTest, UndoAfterARestartOnTheSameLibrary) {
    open(0);
    typeInto(2, SectionShotTable::Length, QStringLiteral("11"));
    page().deleteOrRestoreShot(3);

    openWindow();  // a new state and window, the same library file
    open(0);
    EXPECT_EQ(textAt(2, SectionShotTable::Length), QStringLiteral("11.00"));
    EXPECT_TRUE(cell(3, 0).data(SectionShotTable::DeletedRole).toBool());
    QAction* undo = window->undoAction();
    ASSERT_TRUE(undo->isEnabled());
    EXPECT_EQ(undo->text(), QStringLiteral("Undo deleting shot 3\u20134 in AAA"));
    undo->trigger();
    undo->trigger();
    settle();
    EXPECT_EQ(textAt(2, SectionShotTable::Length), QStringLiteral("6.00"));
    EXPECT_FALSE(cell(3, 0).data(SectionShotTable::DeletedRole).toBool());
    EXPECT_TRUE(window->redoAction()->isEnabled());
}

// What was undone stays to be redone across a restart: the new window offers
// Redo from the start, before any edit or page, and redoing writes the value
// back into the file.
TEST_F(CorrectionEditTest, RedoAfterARestartOnTheSameLibrary) {
    open(0);
    typeInto(1, SectionShotTable::Length, QStringLiteral("8"));
    typeInto(2, SectionShotTable::Length, QStringLiteral("11"));
    window->undoAction()->trigger();
    settle();
    ASSERT_EQ(textAt(1, SectionShotTable::Length), QStringLiteral("8.00"));
    ASSERT_EQ(textAt(2, SectionShotTable::Length), QStringLiteral("6.00"));

    openWindow();  // a new state and window, the same library file
    const QString redoText = QStringLiteral("Redo the length of shot 2\u20133 in AAA");
    QAction* redo = window->redoAction();
    EXPECT_TRUE(redo->isEnabled());
    EXPECT_EQ(redo->text(), redoText);
    EXPECT_EQ(window->undoAction()->text(),
              QStringLiteral("Undo the length of shot 1\u20132 in AAA"));
    open(0);
    EXPECT_EQ(textAt(1, SectionShotTable::Length), QStringLiteral("8.00"));
    EXPECT_EQ(textAt(2, SectionShotTable::Length), QStringLiteral("6.00"));
    ASSERT_TRUE(redo->isEnabled());
    EXPECT_EQ(redo->text(), redoText);
    redo->trigger();
    settle();
    EXPECT_EQ(textAt(2, SectionShotTable::Length), QStringLiteral("11.00"));
    EXPECT_FALSE(redo->isEnabled());
    EXPECT_TRUE(window->undoAction()->isEnabled());

    Library library(libraryPath.toStdString());
    CorrectionStore store(library);
    const std::optional<int64_t> id = store.sectionIdOf(sections[0]);
    ASSERT_TRUE(id.has_value());
    const std::vector<CorrectedSection> inFile = store.corrected(*id);
    ASSERT_EQ(inFile.size(), 1u);
    EXPECT_DOUBLE_EQ(inFile.front().section.shots[1].length, 8.0);
    EXPECT_DOUBLE_EQ(inFile.front().section.shots[2].length, 11.0);
    EXPECT_FALSE(store.canRedo());
}

TEST_F(CorrectionEditTest, CardsAndExportsUseTheCorrectedSections) {
    open(0);
    typeInto(1, SectionShotTable::Length, QStringLiteral("21.5"));
    page().askRename();
    answer(QStringLiteral("renameDialog"), QStringLiteral("ZZZ"));
    emit page().closed();
    settle();

    // The card is made again, for the corrected section.
    window->grab();
    const Section* card = window->dataTab()->delegate().cardSection(0);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->name, "ZZZ");
    EXPECT_DOUBLE_EQ(card->shots[1].length, 21.5);
    screenshot(QStringLiteral("correction-cards"));

    const QString path = dir.filePath(QStringLiteral("out.csv"));
    dialog.answers.push_back(path);
    QCoro::waitFor(state->onExport(SurveyFormat::Csv));
    settleWrites();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString csv = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(csv.contains(QStringLiteral("ZZZ")));
    EXPECT_TRUE(csv.contains(QStringLiteral("21.5")));
    EXPECT_FALSE(csv.contains(QStringLiteral("AAA")));
}

TEST_F(CorrectionEditTest, HintsAreMarkedWithTheirReasonAndChangeNothing) {
    open(1);
    screenshot(QStringLiteral("correction-hints"));
    const QModelIndex hinted = cell(1, SectionShotTable::HeadingIn);
    EXPECT_FALSE(hinted.data(SectionShotTable::HintRole).toString().isEmpty());
    EXPECT_TRUE(hinted.data(Qt::ToolTipRole).toString().contains(QStringLiteral("Worth a look")));
    EXPECT_TRUE(hinted.data(Qt::ToolTipRole).toString().contains(QStringLiteral("5.0")));
    EXPECT_TRUE(
        cell(0, SectionShotTable::HeadingIn).data(SectionShotTable::HintRole).toString().isEmpty());
    EXPECT_EQ(page().shownSection().shots, sections[1].shots);
    EXPECT_EQ(storedCorrections(), 0u);
    // The summary says there is something to look at, however long the table.
    EXPECT_EQ(text(QStringLiteral("summaryHints")), QStringLiteral("1 reading to look at"));
    // Corrected, the hint goes.
    typeInto(1, SectionShotTable::HeadingIn, QStringLiteral("90"));
    EXPECT_TRUE(
        cell(1, SectionShotTable::HeadingIn).data(SectionShotTable::HintRole).toString().isEmpty());
    EXPECT_FALSE(find<QLabel>(QStringLiteral("summaryHints"))->isVisible());
}

TEST_F(CorrectionEditTest, WithKeepingOffTheKeptCorrectionsShowButNoneAreMade) {
    open(0);
    typeInto(1, SectionShotTable::Length, QStringLiteral("9"));
    emit page().closed();
    // The switch off: what the library holds is still what the exports write.
    state->setState([&] { state->corrections.setLibrary(service.get(), /*keep=*/false); });
    settle();
    open(0);
    EXPECT_EQ(textAt(1, SectionShotTable::Length), QStringLiteral("9.00"));
    EXPECT_FALSE(window->undoAction()->isEnabled());
    // A cell opens no editor and says why; the menu's corrections are refused too.
    doubleClick(2, SectionShotTable::Length);
    EXPECT_EQ(view().findChild<QLineEdit*>(QStringLiteral("shotCellEditor")), nullptr);
    EXPECT_TRUE(text(QStringLiteral("editLine")).contains(QStringLiteral("Keep downloads")));
    page().deleteOrRestoreShot(2);
    EXPECT_FALSE(cell(2, 0).data(SectionShotTable::DeletedRole).toBool());
    EXPECT_EQ(storedCorrections(), 1u);
}

TEST_F(CorrectionEditTest, WithoutALibraryTheWindowSaysCorrectionsNeedIt) {
    state->corrections.setLibrary(nullptr);
    open(0);
    doubleClick(1, SectionShotTable::Length);
    EXPECT_EQ(view().findChild<QLineEdit*>(QStringLiteral("shotCellEditor")), nullptr);
    EXPECT_TRUE(text(QStringLiteral("editLine")).contains(QStringLiteral("Keep downloads")));
    page().reverseShot(1);
    EXPECT_EQ(textAt(1, SectionShotTable::Length), QStringLiteral("5.00"));
    EXPECT_EQ(page().shownSection().shots, sections[0].shots);
    EXPECT_TRUE(text(QStringLiteral("editLine")).contains(QStringLiteral("Not changed")));
    EXPECT_EQ(storedCorrections(), 0u);
}

}  // namespace
}  // namespace quavin::test
