// The cave in 3-D against its targets, on made-up caves of 10,000 and
// 100,000 legs, every station with its passage measured (tubes): the scene
// built (the worker's part), the view opened (the scene built, sent to the
// graphics side and the first frame drawn: under 1 s), frames a second while
// the view turns (60 at 10,000 legs, 20 at 100,000 on Mesa's llvmpipe), the
// graphics side's own time per frame, and the peak resident memory (under
// 500 MB at 100,000 legs). A timing program: run it under xvfb-run on the
// offscreen platform (QT_QPA_PLATFORM=offscreen xvfb-run -a ./cave3d_bench),
// optionally with the leg counts to run as arguments.
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "cave3dview.h"
#include "cavescene.h"
#include "theme.h"

namespace {

using namespace quavin;

struct MadeCave {
    std::shared_ptr<const cave::Cave> cave;
    std::shared_ptr<const cave::CaveResult> result;
    std::vector<double> depths;
};

// Sections of 100 legs, each leaving a station of an earlier one, wandering
// as a diver's line does: headings that drift, depths that change slowly.
MadeCave makeCave(int legs) {
    auto c = std::make_shared<cave::Cave>();
    auto r = std::make_shared<cave::CaveResult>();
    std::mt19937 random(42);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    c->name = "Made";
    cave::Trip trip;
    trip.id = 1;
    c->trips.push_back(trip);
    const int perSection = 100;
    const int sections = (legs + perSection - 1) / perSection;
    for (int s = 0; s < sections; ++s) {
        cave::CaveSection section;
        section.sectionId = s + 1;
        section.surveyName = "S" + std::to_string(s + 1);
        section.tripId = 1;
        cave::Position at{0, 0, -5};
        if (!r->stations.empty())
            at = r->stations[static_cast<std::size_t>(unit(random) * r->stations.size())].position;
        double heading = unit(random) * 360.0;
        std::size_t previous = r->stations.size();
        for (int k = 0; k <= perSection; ++k) {
            Shot shot;
            shot.length = 4 + 8 * unit(random);
            shot.left = 0.5 + 4 * unit(random);
            shot.right = 0.5 + 4 * unit(random);
            shot.up = 0.3 + 2 * unit(random);
            shot.down = 0.3 + 2 * unit(random);
            shot.headingOut = static_cast<int64_t>(heading * 10);
            section.section.shots.push_back(shot);
            cave::ResultStation station;
            station.name = section.surveyName + "." + std::to_string(k);
            station.refs = {cave::StationRef{section.sectionId, k}};
            station.position = at;
            r->stations.push_back(station);
            if (k > 0)
                r->legs.push_back(
                    {previous, r->stations.size() - 1, section.sectionId, k - 1, std::nullopt});
            previous = r->stations.size() - 1;
            heading += (unit(random) - 0.5) * 60;
            const double rad = heading * M_PI / 180;
            at.east += shot.length * std::sin(rad);
            at.north += shot.length * std::cos(rad);
            at.up = std::min(-1.0, at.up + (unit(random) - 0.5) * 3);
        }
        c->sections.push_back(std::move(section));
    }
    MadeCave made{c, r, {}};
    for (const auto& s : r->stations) made.depths.push_back(-s.position.up);
    return made;
}

double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

void run(int legs) {
    const MadeCave made = makeCave(legs);
    std::printf("%d legs (%zu stations), every station with its passage\n",
                static_cast<int>(made.result->legs.size()), made.result->stations.size());

    QElapsedTimer timer;
    timer.start();
    const cave::CaveScene scene = cave::buildCaveScene(*made.cave, *made.result);
    const double build = timer.nsecsElapsed() / 1e6;
    std::printf("  scene built (worker's part): %.0f ms, %zu tube triangles\n", build,
                scene.tubeTriangles.size() / 3);

    Cave3dView view;
    view.resize(1280, 800);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view) || !view.context()) {
        std::printf("  the window was never shown\n");
        return;
    }
    view.repaint();  // the context made before the clock starts: that is the window's start-up
    timer.restart();
    QSignalSpy ready(&view, &Cave3dView::sceneReady);
    view.setCave(made.cave, made.result, made.depths);
    if (!view.sceneShown() && !ready.wait(60000)) {
        std::printf("  the scene never arrived\n");
        return;
    }
    view.repaint();
    view.makeCurrent();
    QOpenGLContext::currentContext()->functions()->glFinish();
    view.doneCurrent();
    const double opened = timer.nsecsElapsed() / 1e6;
    std::printf("  opened (built, sent, first frame drawn): %.0f ms [target < 1000: %s]\n", opened,
                opened < 1000 ? "OK" : "MISSED");

    // Turning, perspective, from 30 degrees above: whole frames as the window shows them.
    Cave3dCamera camera = view.camera();
    camera.elevation = 30;
    view.setCamera(camera);
    view.fit();
    const int frames = legs > 50000 ? 40 : 120;
    timer.restart();
    for (int i = 0; i < frames; ++i) {
        camera = view.camera();
        camera.turn(6, 0);
        view.setCamera(camera);
        view.repaint();
    }
    view.makeCurrent();
    QOpenGLContext::currentContext()->functions()->glFinish();
    const double perFrame = timer.nsecsElapsed() / 1e6 / frames;
    const double target = legs > 50000 ? 20 : 60;
    std::printf("  turning: %.1f ms a frame, %.1f frames a second [target >= %.0f: %s]\n", perFrame,
                1000.0 / perFrame, target, 1000.0 / perFrame >= target ? "OK" : "MISSED");

    // The graphics side alone: the scene drawn into the widget's framebuffer.
    timer.restart();
    for (int i = 0; i < frames; ++i) {
        view.drawFrame();
        QOpenGLContext::currentContext()->functions()->glFinish();
    }
    std::printf("  drawing alone: %.1f ms a frame\n", timer.nsecsElapsed() / 1e6 / frames);
    view.doneCurrent();
    std::printf("  peak resident memory so far: %.0f MB [target < 500: %s]\n", peakMegabytes(),
                peakMegabytes() < 500 ? "OK" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    theme::apply(app);
    if (!Cave3dView::openGlAvailable()) {
        std::printf("no OpenGL: run under xvfb-run\n");
        return 1;
    }
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {10000, 100000};
    for (const int legs : sizes) run(legs);
    return 0;
}
