// The window as a first-time user meets it: a size that fits the screen, a
// focus ring on the card the keyboard is on, toolbar buttons that say what
// they do, one message at a time, file names suggested by the save dialogs;
// and what it remembers between runs (size and place, folders, the last
// export format), a settings file that cannot be read changing nothing.
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>

#include "datatab.h"
#include "icons.h"
#include "messagebar.h"
#include "qtsavedialog.h"
#include "sectioncard.h"
#include "sectioncarddelegate.h"
#include "sectionview.h"
#include "theme.h"
#include "windowfixture.h"
#include "windowmemory.h"

namespace quavin::test {
namespace {

QRect available() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

class FirstLook : public WindowFixture {
protected:
    QTemporaryDir folder;
    QString settingsPath() const { return folder.filePath(QStringLiteral("quavin-link.ini")); }
};

TEST(FittedWindowSize, AtMostNineTenthsOfTheFreeAreaEachWay) {
    const struct {
        QSize preferred;
        QRect available;
        QSize expected;
    } cases[] = {
        {{1280, 800}, {0, 0, 1920, 1080}, {1280, 800}},  // room enough
        {{1280, 800}, {0, 0, 1280, 800}, {1152, 720}},   // a screen of the window's size
        {{1280, 800}, {0, 32, 1366, 736}, {1229, 662}},  // a laptop with a panel
        {{1280, 800}, {0, 0, 800, 600}, {720, 540}},
        {{1280, 800}, {}, {1280, 800}},  // no screen known
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fittedWindowSize(c.preferred, c.available), c.expected)
            << c.available.width() << "x" << c.available.height();
    }
}

TEST_F(FirstLook, OnAFirstRunTheWindowFitsTheScreensFreeArea) {
    build();
    WindowMemory memory(settingsPath());
    window->setMemory(memory);
    startAndShow();
    EXPECT_TRUE(available().contains(window->frameGeometry()))
        << window->frameGeometry().width() << "x" << window->frameGeometry().height();
    EXPECT_LT(window->height(), available().height());
}

TEST_F(FirstLook, TheCardWithKeyboardFocusHasARing) {
    build();
    device->emulator().setSurveyMemory(sampleTransferBuffer(3, 6, 5));
    startAndShow();
    ASSERT_TRUE(idle());
    click("readData");
    ASSERT_TRUE(idle());
    QListView* list = find<QListView>("sectionList");
    ASSERT_EQ(list->model()->rowCount(), 3);

    // The delegate paints the ring for the focused card only.
    const auto paintCard = [&](bool focused) {
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 700, SectionCard::sizeHint().height());
        option.state =
            QStyle::State_Enabled | (focused ? QStyle::State_HasFocus : QStyle::State_None);
        QImage image(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        list->itemDelegate()->paint(&painter, option, list->model()->index(0, 0));
        painter.end();
        return image;
    };
    const auto ringPixels = [](const QImage& image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.blue() > 150 && c.red() < 90 && c.green() < 160) ++count;
            }
        }
        return count;
    };
    EXPECT_GT(ringPixels(paintCard(true)), 800);
    EXPECT_EQ(ringPixels(paintCard(false)), 0);

    // In the window: Tab to the list gives its current card the ring.
    list->setFocus(Qt::TabFocusReason);
    list->setCurrentIndex(list->model()->index(1, 0));
    QCoreApplication::processEvents();
    const QRect second = list->visualRect(list->model()->index(1, 0));
    const QRect first = list->visualRect(list->model()->index(0, 0));
    const QImage shown = list->viewport()->grab().toImage();
    EXPECT_GT(ringPixels(shown.copy(second)), 800);
    EXPECT_EQ(ringPixels(shown.copy(first)), 0);
}

TEST_F(FirstLook, ToolbarButtonsSayWhatTheyDo) {
    build();
    startAndShow();
    ASSERT_TRUE(idle());
    const struct {
        const char* name;
        const char* text;
    } buttons[] = {{"openDmp", "Open DMP"},
                   {"readData", "Read"},
                   {"saveDmp", "Save DMP"},
                   {"exportXls", "Export XLS"},
                   {"exportMenu", "Other formats"}};
    for (const auto& b : buttons) {
        auto* button = find<QToolButton>(b.name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), b.text) << b.name;
        EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextBesideIcon) << b.name;
        // The whole word shows: the button is as wide as it asks to be.
        EXPECT_GE(button->width(), button->sizeHint().width()) << b.name;
    }
    // The workbook export has a sheet of cells, not the tray with a downward
    // arrow that reads as "download from the instrument".
    const QImage workbook = makeIcon(IconKind::Workbook, Qt::black).pixmap(24).toImage();
    const QImage tray = makeIcon(IconKind::SaveToDisk, Qt::black).pixmap(24).toImage();
    EXPECT_EQ(find<QToolButton>("exportXls")->icon().pixmap(24).toImage(),
              makeIcon(IconKind::Workbook, theme::primaryDark()).pixmap(24).toImage());
    EXPECT_NE(workbook, tray);
    // All fit in the smallest window.
    window->resize(800, 600);
    QCoreApplication::processEvents();
    for (const auto& b : buttons) {
        auto* button = find<QToolButton>(b.name);
        EXPECT_TRUE(QRect(QPoint(0, 0), window->size())
                        .contains(QRect(button->mapTo(window.get(), QPoint(0, 0)), button->size())))
            << b.name;
    }
}

TEST_F(FirstLook, ANewMessageReplacesTheLastOne) {
    build();
    startAndShow();
    ASSERT_TRUE(idle());
    state->showMessage(UserMessage::Kind::Success, QStringLiteral("Saved 3 sections to a.dmp"));
    QCoreApplication::processEvents();
    state->showMessage(UserMessage::Kind::Error, QStringLiteral("Could not save b.svx: full."));
    QCoreApplication::processEvents();
    const auto bars = window->dataTab()->findChildren<MessageBar*>();
    int visible = 0;
    for (const MessageBar* bar : bars) visible += bar->isVisible() ? 1 : 0;
    EXPECT_EQ(visible, 1);
    MessageBar* bar = window->dataTab()->findChild<MessageBar*>("messageBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(), "Could not save b.svx: full.");
    // Dismissed, and then a newer one: shown again, alone.
    QTest::mouseClick(bar->findChild<QToolButton*>("messageClose"), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown(bar));
    state->showMessage(UserMessage::Kind::Info, QStringLiteral("Nothing to export"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown(bar));
    EXPECT_EQ(bar->text(), "Nothing to export");
}

TEST_F(FirstLook, SaveDialogsSuggestAFileName) {
    clock = [] { return LocalDateTime::fromCalendar(2026, 12, 17, 10, 42, 0); };
    build();
    device->emulator().setSurveyMemory(sampleTransferBuffer(2, 4, 8));
    startAndShow();
    ASSERT_TRUE(idle());
    ASSERT_FALSE(state->deviceName.isEmpty());
    const QString day = QStringLiteral("2026-12-17 ") + state->deviceName;

    click("saveDmp");  // downloads, then asks (cancelled by the script)
    ASSERT_TRUE(idle());
    ASSERT_EQ(dialog.suggestedNames.size(), 1);
    EXPECT_EQ(dialog.suggestedNames.back(), day + ".dmp");
    window->dataTab()->exportAs(SurveyFormat::Survex);
    ASSERT_TRUE(idle());
    EXPECT_EQ(dialog.suggestedNames.back(), day + ".svx");

    // A drawing: the section's name and which drawing.
    SectionView* page = window->sectionView();
    page->setSaveDialog(dialog);
    page->showSection(state->sectionList.sections.front());
    ASSERT_TRUE(runTask(page->exportDrawing(SectionView::ImageFormat::Svg)).finished);
    EXPECT_EQ(dialog.suggestedNames.back(),
              QString::fromStdString(state->sectionList.sections.front().name) + " plan.svg");
    page->showProfile();
    ASSERT_TRUE(runTask(page->exportDrawing(SectionView::ImageFormat::Png)).finished);
    EXPECT_EQ(dialog.suggestedNames.back(),
              QString::fromStdString(state->sectionList.sections.front().name) + " profile.png");

    // A name that no file may hold is made safe.
    EXPECT_EQ(suggestedFileName(QStringLiteral("A/B:C\nD "), QStringLiteral(".dmp")),
              "A_B_C_D.dmp");
    EXPECT_EQ(suggestedFileName(QStringLiteral(" "), QStringLiteral(".dmp")), "");
}

// The window's own dialog: it opens in the folder last used for the kind of
// file, with the suggested name typed in, and keeps the folder chosen.
TEST_F(FirstLook, TheFileDialogSuggestsTheNameInTheLastFolderOfItsKind) {
    build(false);
    window->show();
    WindowMemory memory(settingsPath());
    QDir(folder.path()).mkdir(QStringLiteral("dives"));
    const QString dives = folder.filePath(QStringLiteral("dives"));
    memory.rememberFolder(QStringLiteral("dmp"), dives);
    QtSaveDialog qtDialog;
    qtDialog.setWindow(window.get());
    qtDialog.setMemory(&memory);

    const SaveRequest request{QStringLiteral("Save as DMP"),
                              QStringLiteral("Quavin download (*.dmp)"), QStringLiteral(".dmp"),
                              QStringLiteral("2026-12-17 CAVE1.dmp")};
    auto task = qtDialog.chooseSaveFile(request);
    QCoreApplication::processEvents();
    QPointer<QFileDialog> fileDialog = window->findChild<QFileDialog*>();
    ASSERT_NE(fileDialog, nullptr);
    EXPECT_EQ(QDir(fileDialog->directory()).absolutePath(), QDir(dives).absolutePath());
    ASSERT_FALSE(fileDialog->selectedFiles().isEmpty());
    EXPECT_TRUE(fileDialog->selectedFiles().front().endsWith("/2026-12-17 CAVE1.dmp"))
        << fileDialog->selectedFiles().front().toStdString();
    // Chosen elsewhere: that folder is the next one for DMP files, and only for them.
    const QString chosen = folder.filePath(QStringLiteral("today.dmp"));
    // Typed into the name field, as a user would, and accepted.
    auto* nameField = fileDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(nameField, nullptr);
    nameField->setText(chosen);
    QMetaObject::invokeMethod(fileDialog.data(), "accept");
    std::optional<QString> result;
    ASSERT_TRUE(runTask(std::move(task), result).finished);
    EXPECT_EQ(result, chosen);
    EXPECT_EQ(memory.folder(QStringLiteral("dmp")), QDir(folder.path()).absolutePath());
    EXPECT_EQ(memory.folder(QStringLiteral("drawing")), "");
    if (fileDialog) fileDialog->close();
}

// A second run finds what the first left: the window's size and place, the
// folders and the last export format (marked in the export menu).
TEST_F(FirstLook, TheWindowRemembersBetweenRuns) {
    build(false);
    QPoint place;
    {
        WindowMemory first(settingsPath());
        EXPECT_TRUE(first.problem().isEmpty());
        window->setMemory(first);
        window->show();
        window->setGeometry(QRect(available().topLeft() + QPoint(40, 30), QSize(700, 500)));
        QCoreApplication::processEvents();
        place = window->pos();
        first.rememberWindow(*window);
        first.rememberFolder(QStringLiteral("svx"), folder.path());
        window->dataTab()->exportAs(SurveyFormat::Therion);  // nothing listed: only a message
    }
    window.reset();
    window = std::make_unique<MyHomePage>(*state);
    WindowMemory second(settingsPath());
    window->setMemory(second);
    window->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(window->size(), QSize(700, 500));
    EXPECT_EQ(window->pos(), place);
    EXPECT_EQ(second.folder(QStringLiteral("svx")), folder.path());
    EXPECT_EQ(second.lastExportFormat(), SurveyFormat::Therion);
    QAction* marked = window->dataTab()->exportMenu()->defaultAction();
    ASSERT_NE(marked, nullptr);
    EXPECT_EQ(marked->text(), "Therion (.th)");

    // A folder since removed is not offered.
    WindowMemory third(settingsPath());
    third.rememberFolder(QStringLiteral("csv"), folder.filePath(QStringLiteral("gone")));
    EXPECT_EQ(third.folder(QStringLiteral("csv")), "");
}

// Garbage where the settings file should be: one log line, a first-run window,
// nothing remembered from it and nothing written over it.
TEST_F(FirstLook, ASettingsFileThatCannotBeReadIsIgnoredWithALogLine) {
    const QByteArray garbage("\x00\xff[window\nnot=an\x01ini\xfe\n[[\x00\x00", 20);
    {
        QFile file(settingsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    }
    static QStringList warnings;
    warnings.clear();
    const auto previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtWarningMsg) warnings.append(text);
        });
    build(false);
    WindowMemory memory(settingsPath());
    window->setMemory(memory);
    qInstallMessageHandler(previous);
    window->show();
    QCoreApplication::processEvents();

    EXPECT_FALSE(memory.problem().isEmpty());
    ASSERT_EQ(warnings.size(), 1) << warnings.join('\n').toStdString();
    EXPECT_TRUE(warnings.front().contains(settingsPath())) << warnings.front().toStdString();
    EXPECT_TRUE(available().contains(window->frameGeometry()));
    EXPECT_EQ(memory.lastExportFormat(), std::nullopt);
    memory.rememberFolder(QStringLiteral("dmp"), folder.path());
    memory.rememberWindow(*window);
    EXPECT_EQ(memory.folder(QStringLiteral("dmp")), "");
    QFile file(settingsPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), garbage);
}

}  // namespace
}  // namespace quavin::test
