// The Data tab: buttons follow busy, the list shows one card per decoded
// section in order, and the model announces only what changed.
#include <QFile>
#include <QListView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>

#include "datatab.h"
#include "dmpformat.h"
#include "messagebar.h"
#include "sectioncarddelegate.h"
#include "sectionlistmodel.h"
#include "windowfixture.h"

namespace quavin::test {
namespace {

class DataTabTest : public WindowFixture {
protected:
    // Checks the three buttons that follow busy as one group; streaming the name into each
    // expectation tells which button broke when they disagree.
    void expectButtonsEnabled(bool enabled) {
        for (const char* name : {"readData", "saveDmp", "exportXls"}) {
            EXPECT_EQ(find<QToolButton>(name)->isEnabled(), enabled) << name;
        }
    }
};

TEST_F(DataTabTest, ReadShowsOneCardPerSectionInDecodedOrder) {
    build();
    device->emulator().setSurveyMemory(sampleTransferBuffer(6, 4, 11));
    startAndShow();
    ASSERT_TRUE(idle());
    expectButtonsEnabled(true);
    EXPECT_EQ(find<QToolButton>("readData")->toolTip(), "Read Data from Device");
    EXPECT_EQ(find<QToolButton>("saveDmp")->toolTip(), "Save as DMP");
    EXPECT_EQ(find<QToolButton>("exportXls")->toolTip(), "Export as XLS");

    click("readData");
    // These checks run before idle(), while the read is still in progress: busy is set, the three
    // buttons are off and the list has no rows yet.
    EXPECT_TRUE(state->busy);
    expectButtonsEnabled(false);
    EXPECT_EQ(find<QListView>("sectionList")->model()->rowCount(), 0);
    ASSERT_TRUE(idle());
    expectButtonsEnabled(true);

    const auto expected = sampleSurvey(6, 4, 11);
    auto* model = find<QListView>("sectionList")->model();
    // An ASSERT rather than an EXPECT, so the loop below never indexes expected past its end when
    // the counts differ.
    ASSERT_EQ(model->rowCount(), static_cast<int>(expected.size()));
    for (int row = 0; row < model->rowCount(); ++row) {
        EXPECT_EQ(model->index(row, 0).data().toString().toStdString(), expected[row].name);
    }
    screenshot("data-tab");
}

TEST_F(DataTabTest, SaveKeepsTheDownloadListedAndExportStaysEnabled) {
    build();
    device->emulator().setSurveyMemory(sampleTransferBuffer(3, 3, 5));
    startAndShow();
    ASSERT_TRUE(idle());
    click("readData");
    ASSERT_TRUE(idle());
    ASSERT_EQ(find<QListView>("sectionList")->model()->rowCount(), 3);

    // With the dialog cancelled, nothing is saved, and the list must still hold the three
    // downloaded sections.
    click("saveDmp");  // the dialog is cancelled
    ASSERT_TRUE(idle());
    // Queued events are flushed first, so any late update to the list has happened before the row
    // count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(find<QListView>("sectionList")->model()->rowCount(), 3);
    expectButtonsEnabled(true);
}

TEST_F(DataTabTest, CardsAreMadeOnlyForVisibleRows) {
    build();
    // A large download of 2000 sections, so that only a small part of it fits in the viewport.
    device->emulator().setSurveyMemory(sampleTransferBuffer(2000, 3, 9));
    startAndShow();
    ASSERT_TRUE(idle());
    click("readData");
    ASSERT_TRUE(idle());
    auto* list = find<QListView>("sectionList");
    ASSERT_EQ(list->model()->rowCount(), 2000);
    // repaint() paints at once rather than waiting for the event loop, so the delegate has built
    // its cards before cardsBuilt() is read.
    list->viewport()->repaint();
    const int built = window->dataTab()->delegate().cardsBuilt();
    EXPECT_GT(built, 0);
    // Between one and nineteen cards for 2000 rows shows that cards are made only for the rows
    // being painted.
    EXPECT_LT(built, 20);
}

// F5 ends with a message that counts what was read, in the singular for one.
TEST_F(DataTabTest, ReadDataEndsWithAMessageCountingTheSections) {
    build();
    startAndShow();
    ASSERT_TRUE(idle());
    // The read runs twice through F5, first with 60 sections and then with 1. The second pass
    // expects exactly one row, not 61, so each read replaces the list rather than adding to it.
    for (const auto& [count, text] : {std::pair{60, "Read 60 sections from the Quavin"},
                                      std::pair{1, "Read 1 section from the Quavin"}}) {
        device->emulator().setSurveyMemory(sampleTransferBuffer(count, 3, 4));
        QTest::keyClick(window.get(), Qt::Key_F5);
        ASSERT_TRUE(idle());
        QCoreApplication::processEvents();
        // The bar is looked up again on each pass, and the ASSERT stops the test before a null bar
        // would be dereferenced.
        auto* bar = window->dataTab()->findChild<MessageBar*>("messageBar");
        ASSERT_NE(bar, nullptr);
        EXPECT_TRUE(shown(bar));
        EXPECT_EQ(bar->text(), QString::fromLatin1(text));
        EXPECT_EQ(find<QListView>("sectionList")->model()->rowCount(), count);
    }
}

// "Clear list" empties the Data tab; it is offered only when there is something to clear.
TEST_F(DataTabTest, ClearListEmptiesTheList) {
    build();
    device->emulator().setSurveyMemory(sampleTransferBuffer(4, 3, 5));
    startAndShow();
    ASSERT_TRUE(idle());
    // Before any read the list is empty, so Clear list starts disabled.
    EXPECT_FALSE(find<QToolButton>("clearList")->isEnabled());
    click("readData");
    ASSERT_TRUE(idle());
    ASSERT_EQ(find<QListView>("sectionList")->model()->rowCount(), 4);
    EXPECT_TRUE(find<QToolButton>("clearList")->isEnabled());
    click("clearList");
    QCoreApplication::processEvents();
    EXPECT_EQ(find<QListView>("sectionList")->model()->rowCount(), 0);
    // Clearing is checked in the shared state as well as in the view: the section list is empty
    // and the document no longer holds a whole download.
    EXPECT_TRUE(state->sectionList.sections.empty());
    EXPECT_FALSE(state->document.wholeDownload());
    EXPECT_FALSE(find<QToolButton>("clearList")->isEnabled());
}

// With sections of a download and of a file listed, each card says where its
// section came from; with one source, none does.
TEST_F(DataTabTest, CardsNameTheirSourceWhenThereAreSeveral) {
    build();
    device->emulator().setSurveyMemory(sampleTransferBuffer(2, 3, 5));
    startAndShow();
    ASSERT_TRUE(idle());
    click("readData");
    ASSERT_TRUE(idle());
    auto* model = find<QListView>("sectionList")->model();
    // While the download is the only source, the source role is an empty string.
    EXPECT_EQ(model->index(0, 0).data(SectionListModel::SourceRole).toString(), QString());

    QTemporaryDir dir;
    const QString path = dir.filePath("cave.dmp");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file holds one section from its own buffer, written in DMP text, next to the two
    // downloaded sections.
    file.write(QByteArray::fromStdString(dmpText(sampleTransferBuffer(1, 3, 6))));
    file.close();
    window->openFiles({path});
    QCoreApplication::processEvents();
    // Two sections from the download plus one from the file make three rows, with the file's
    // section last.
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_TRUE(model->index(0, 0)
                    .data(SectionListModel::SourceRole)
                    .toString()
                    .startsWith(QStringLiteral("download ")));
    EXPECT_EQ(model->index(2, 0).data(SectionListModel::SourceRole).toString(), "cave.dmp");
    screenshot("data-tab-two-sources");
}

// The model over a bare survey document, without a window.
class SectionListModelTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order, so the document must come before the list
    // reference and the model that refer to it, and the spies must come after the model.
    SurveyDocument document;
    SectionList& list = document.list;
    SectionListModel model{document};
    QSignalSpy inserted{&model, &QAbstractItemModel::rowsInserted};
    QSignalSpy reset{&model, &QAbstractItemModel::modelReset};

    // Each sample section is moved into the document under the given source index, which defaults
    // to 0.
    void append(int count, uint32_t seed, int source = 0) {
        for (auto& s : sampleSurvey(count, 3, seed)) document.append(std::move(s), source);
    }
};

TEST_F(SectionListModelTest, AnnouncesAppendedRowsAndNothingWhenUnchanged) {
    append(3, 1);
    EXPECT_TRUE(model.refresh());
    append(2, 2);
    EXPECT_TRUE(model.refresh());
    EXPECT_EQ(model.rowCount(), 5);
    // Each refresh that found new rows sent one rowsInserted, giving 2. A refresh with nothing new
    // returns false, sends no signal and never resets.
    EXPECT_EQ(inserted.count(), 2);
    EXPECT_FALSE(model.refresh());
    EXPECT_EQ(inserted.count(), 2);
    EXPECT_EQ(reset.count(), 0);
}

// A re-download of as many sections with as many shots: the list keeps its
// storage and the freed shot buffers are handed out again, so every address
// the model could compare is the same. The generation still replaces every card.
TEST_F(SectionListModelTest, ANewDownloadInTheSameStorageResetsTheCards) {
    list.sections.reserve(16);
    append(4, 1);
    model.refresh();
    const auto generation = model.generation();
    const Section* storage = list.sections.data();
    document.clear();
    append(4, 2);
    ASSERT_EQ(list.sections.data(), storage);
    EXPECT_TRUE(model.refresh());
    EXPECT_EQ(reset.count(), 1);
    // Because the addresses cannot tell the two downloads apart, the changed generation is what
    // marks the cards as stale.
    EXPECT_NE(model.generation(), generation);
    EXPECT_EQ(model.rowCount(), 4);
    // Row 0 now shows the first section from seed 2, not the name it had before the clear.
    EXPECT_EQ(model.index(0, 0).data().toString().toStdString(), sampleSurvey(4, 3, 2)[0].name);
    EXPECT_FALSE(model.refresh());
}

// Cards name their source only once the list holds more than one.
TEST_F(SectionListModelTest, SourcesAreNamedOnlyWhenThereAreSeveral) {
    // addSource returns the index that append later passes with each section.
    const int a = document.addSource({SectionSource::Kind::Download, "download 10:42:05"});
    append(2, 1, a);
    model.refresh();
    EXPECT_EQ(model.index(0, 0).data(SectionListModel::SourceRole).toString(), QString());
    const int b = document.addSource({SectionSource::Kind::File, "cave.dmp"});
    append(1, 2, b);
    // Adding a second source and its row makes refresh report a change, and from then on row 0, an
    // earlier row, also names its source.
    EXPECT_TRUE(model.refresh());
    EXPECT_EQ(model.index(0, 0).data(SectionListModel::SourceRole).toString(), "download 10:42:05");
    EXPECT_EQ(model.index(2, 0).data(SectionListModel::SourceRole).toString(), "cave.dmp");
}

TEST_F(SectionListModelTest, EmptiedListShowsNoRows) {
    append(4, 1);
    model.refresh();
    document.clear();
    EXPECT_TRUE(model.refresh());
    EXPECT_EQ(model.rowCount(), 0);
    // Once the document is empty, sectionAt(0) is out of range and returns nullptr.
    EXPECT_EQ(model.sectionAt(0), nullptr);
}

}  // namespace
}  // namespace quavin::test
