// The cave page against its targets, on the synthetic cave of 500 sections,
// 10,000 shots and 50 loops: processed by cavern and drawn (together under
// 2 s; the drawing part reported on its own), a pan frame and a zoom frame of
// the 1280 x 800 page fitted and zoomed in (under 16 ms), and the page opened
// from a library holding a cave of 500 sections and 10,000 shots (under
// 300 ms for reading it and drawing it; cavern's part reported beside it).
// A timing program on the offscreen platform; prints each figure and whether
// it meets its target.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

#include "cavecanvas.h"
#include "cavedocument.h"
#include "cavemodel.h"
#include "caveprocessor.h"
#include "caveshelf.h"
#include "cavestore.h"
#include "caveview.h"
#include "library.h"
#include "libraryservice.h"
#include "samplesurvey.h"
#include "survexengine.h"
#include "syntheticcave.h"
#include "taskrunner.h"
#include "theme.h"

namespace {

using namespace quavin;

double ms(const std::function<void()>& work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

double best(int runs, const std::function<void()>& work) {
    double b = 1e12;
    for (int i = 0; i < runs; ++i) b = std::min(b, ms(work));
    return b;
}

const char* verdict(double value, double target) {
    return value < target ? "OK" : "MISSED";
}

// A document whose library and processing hand back what was made already.
CaveServices ready(const cave::Cave& c, const cave::CaveResult& r) {
    CaveServices services;
    services.load = [c](int64_t) -> QCoro::Task<cave::Cave> { co_return cave::Cave(c); };
    services.process = [r](const cave::Cave&, std::stop_token) { return r; };
    return services;
}

// Opens the document and waits until the page has drawn its first frame.
double openAndDraw(CaveDocument& document, CaveView& view, int64_t id) {
    return ms([&] {
        bool done = false;
        test::runTask(document.open(id), done, std::chrono::seconds(120));
        QImage frame(view.plan()->size(), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&frame);
        view.plan()->render(painter);
    });
}

// This thread's processor time: on a shared machine the wall clock also
// counts the time other programs had the processor.
double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Frames {
    double median = 0.0;
    double worst = 0.0;
    double cpuMedian = 0.0;
    double cpuWorst = 0.0;
};

// `full`: every part drawn anew (an export, or the sharp frame after a zoom
// pauses); otherwise the frame as the window paints it (the cave layer moved
// on a pan, stretched while zooming).
Frames frames(CaveCanvas& canvas, bool full, const std::function<void(int)>& move) {
    QImage frame(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> times;
    std::vector<double> cpu;
    for (int i = 0; i < 120; ++i) {
        move(i);
        const double before = cpuMs();
        times.push_back(ms([&] {
            if (full) {
                QPainter painter(&frame);
                canvas.render(painter);
            } else {
                canvas.QWidget::render(&frame);
            }
        }));
        cpu.push_back(cpuMs() - before);
    }
    for (auto* list : {&times, &cpu}) {
        list->erase(list->begin(), list->begin() + 20);  // warm caches first
        std::sort(list->begin(), list->end());
    }
    return {times[times.size() / 2], times.back(), cpu[cpu.size() / 2], cpu.back()};
}

// A library holding the sample download of 500 sections of 20 shots, made
// into one cave: each section starts at the end of the one before, and 50
// of them also end on a station of the one two before (loops).
int64_t libraryCave(const QString& path) {
    Library library(path.toStdString());
    const std::vector<uint8_t> bytes = sampleTransferBuffer(500, 20, 2024);
    DownloadInput input;
    input.bytes = bytes;
    input.decodeYear = 2024;
    library.importDownload(input);
    std::vector<int64_t> ids;
    for (const LibrarySection& s : library.sections()) ids.push_back(s.id);
    CaveStore store(library);
    const int64_t caveId = store.createCave("Bench cave");
    store.addSections(caveId, ids);
    const cave::Cave c = store.load(caveId);
    for (std::size_t k = 1; k < c.sections.size(); ++k) {
        const auto& before = c.sections[k - 1];
        store.addJoin(caveId, {c.sections[k].sectionId, 0},
                      {before.sectionId, static_cast<int>(before.section.shots.size())});
        if (k >= 2 && k % 10 == 0) {
            const auto& loop = c.sections[k - 2];
            store.addJoin(
                caveId,
                {c.sections[k].sectionId, static_cast<int>(c.sections[k].section.shots.size())},
                {loop.sectionId, 10});
        }
    }
    return caveId;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    theme::apply(app);

    const cave::Cave synthetic = test::syntheticCave({500, 10000, 50, 1});
    cave::CaveResult result;
    const double processed = best(2, [&] { result = quavin::test::processWithSurvex(synthetic); });

    double drawn = 1e12;
    for (int run = 0; run < 3; ++run) {
        CaveDocument document(ready(synthetic, result));
        CaveView view(document);
        view.resize(1280, 800);
        view.show();
        QCoreApplication::processEvents();
        drawn = std::min(drawn, openAndDraw(document, view, 1));
    }
    std::printf("synthetic cave: %zu stations, %zu legs, %zu loops, closed by Survex: %s\n",
                result.stations.size(), result.legs.size(), result.loops.size(),
                result.closedBySurvex ? "yes" : "no");
    std::printf("processed (cavern) %.0f ms + drawn %.1f ms = %.0f ms (target 2000 ms) %s\n",
                processed, drawn, processed + drawn, verdict(processed + drawn, 2000.0));

    CaveDocument document(ready(synthetic, result));
    CaveView view(document);
    view.resize(1280, 800);
    view.show();
    QCoreApplication::processEvents();
    openAndDraw(document, view, 1);
    CaveCanvas& plan = *view.plan();
    const auto report = [](const char* what, Frames f) {
        std::printf(
            "%s: median %.2f ms, worst %.2f ms (target 16 ms) %s; processor median "
            "%.2f ms, worst %.2f ms\n",
            what, f.median, f.worst, verdict(f.median, 16.0), f.cpuMedian, f.cpuWorst);
    };
    const auto pan = [&](CaveCanvas& c) {
        return [&c](int i) { c.panBy(QPointF(i % 2 ? 7 : -7, 3)); };
    };
    const auto zoom = [&plan](int i) { plan.zoomAt(i % 2 ? 1.0 / 1.1 : 1.1, QPointF(440, 400)); };
    for (const bool full : {false, true}) {
        std::printf(
            full ? "-- every part drawn anew (exports; the sharp frame once zooming pauses)\n"
                 : "-- frames as the window paints them\n");
        plan.fit();
        report("pan, fitted", frames(plan, full, pan(plan)));
        plan.fit();
        report("zoom, fitted", frames(plan, full, zoom));
        plan.fit();
        for (int i = 0; i < 4; ++i) plan.zoomIn();
        report("pan, zoomed in 5x", frames(plan, full, pan(plan)));
    }
    view.showProfile();
    QCoreApplication::processEvents();
    CaveCanvas& profile = *view.profile();
    profile.fit();
    report("pan, profile (window)", frames(profile, false, pan(profile)));
    report("pan, profile (anew)", frames(profile, true, pan(profile)));

    {
        // The same cave with the passage measured at every station: the walls
        // filled and drawn under the line.
        cave::Cave walled = synthetic;
        for (cave::CaveSection& section : walled.sections) {
            for (Shot& shot : section.section.shots) {
                shot.left = shot.right = 1.5;
                shot.up = shot.down = 1.0;
            }
        }
        std::printf("layout alone: %.1f ms, without walls %.1f ms, depths alone %.1f ms\n",
                    best(3, [&] { layOutCave(walled, result); }),
                    best(3, [&] { layOutCave(synthetic, result); }),
                    best(3, [&] { cave::stationDepths(walled, result); }));
        CaveDocument walledDocument(ready(walled, result));
        CaveView walledView(walledDocument);
        walledView.resize(1280, 800);
        walledView.show();
        QCoreApplication::processEvents();
        const double walledOpen = openAndDraw(walledDocument, walledView, 1);
        std::printf("-- with walls at every station: opened and drawn %.1f ms\n", walledOpen);
        CaveCanvas& walledPlan = *walledView.plan();
        walledPlan.fit();
        report("pan, fitted, walls (window)", frames(walledPlan, false, pan(walledPlan)));
        report("pan, fitted, walls (anew)", frames(walledPlan, true, pan(walledPlan)));
        for (int i = 0; i < 4; ++i) walledPlan.zoomIn();
        report("pan, zoomed in 5x, walls (anew)", frames(walledPlan, true, pan(walledPlan)));
    }

    if (argc > 1 && QByteArray(argv[1]) == "frames") return 0;  // the frames alone

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("library.sqlite"));
    const int64_t caveId = libraryCave(path);
    LibraryService service(path);
    // What the page does besides cavern: read the cave from the library, lay
    // it out and draw it (the processing's result made beforehand).
    cave::Cave stored;
    const double read = best(3, [&] {
        Library library(path.toStdString());
        stored = CaveStore(library).load(caveId);
    });
    const cave::CaveResult storedResult = quavin::test::processWithSurvex(stored);
    double opened = 1e12;
    for (int run = 0; run < 3; ++run) {
        CaveServices services = libraryCaveServices(service);
        services.process = [storedResult](const cave::Cave&, std::stop_token) {
            return storedResult;
        };
        CaveDocument fromLibrary(services);
        CaveView page(fromLibrary);
        page.resize(1280, 800);
        page.show();
        QCoreApplication::processEvents();
        opened = std::min(opened, openAndDraw(fromLibrary, page, caveId));
    }
    double withCavern = 1e12;
    {
        CaveDocument fromLibrary(libraryCaveServices(service));
        CaveView page(fromLibrary);
        page.resize(1280, 800);
        page.show();
        QCoreApplication::processEvents();
        withCavern = openAndDraw(fromLibrary, page, caveId);
    }
    std::size_t shots = 0;
    for (const auto& s : stored.sections) shots += s.section.shots.size();
    std::printf("library cave: %zu sections, %zu shots, %zu joins; read alone %.1f ms\n",
                stored.sections.size(), shots, stored.joins.size(), read);
    std::printf(
        "opened from the library and drawn: %.1f ms (target 300 ms) %s; with cavern's "
        "run: %.0f ms\n",
        opened, verdict(opened, 300.0), withCavern);
    return 0;
}
