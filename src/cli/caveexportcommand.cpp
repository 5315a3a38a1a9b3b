#include <array>
#include <functional>
#include <iostream>
#include <ostream>

#include "autodeclination.h"
#include "cavecompass.h"
#include "cavegeoexport.h"
#include "cavemap.h"
#include "cavepdf.h"
#include "caveprocessing.h"
#include "cavesubcommands.h"
#include "cavesvg.h"
#include "cavetherion.h"
#include "command.h"
#include "filewriter.h"
#include "outputfile.h"
#include "survexproject.h"
#include "surveyfiles.h"

namespace quavin::cli {
namespace {

// A way to write a whole cave: `quavin cave export --format NAME`. A new
// format is one row here.
struct CaveExportOptions {
    int scale = 500;  // the printed map's, and the Therion map's
    cave::MapSheets sheets = cave::MapSheets::PlanAndProfile;  // the map's drawings (--sheets)
    Replace replace = Replace::Refuse;
};

struct CaveFormat {
    std::string_view name;
    std::string_view extension;  // appended to --output unless it ends with it; "" for a folder
    std::string_view summary;
    // Writes the cave at path, each file whole or not at all; throws
    // FileWriteError or SurveyFileError.
    void (*write)(const Cave& cave, const std::string& path, const CaveExportOptions& options);
};

void writeSurvexProjectFile(const Cave& cave, const std::string& path,
                            const CaveExportOptions& options) {
    checkOutputPath(path, options.replace);
    // North worked out once: automatic declination as numbers.
    writeOutputBytes(path,
                     cave::survexProject(cave, cave::resolveAutomaticDeclinations(cave)).text);
}

// A project of several files goes into a folder of its own, made when
// missing; without --force no file in it is replaced, and nothing is written
// when one would be.
void writeProjectFolder(const std::string& folder, const std::vector<cave::ExportFile>& files,
                        Replace replace) {
    if (const auto reason = unwritableFolderReason(folder)) {
        throw SurveyFileError("cannot write " + folder + ": " + *reason);
    }
    if (replace == Replace::Refuse) {
        const std::vector<std::string> existing = existingOutputs(folder, files);
        if (!existing.empty()) {
            throw SurveyFileError("cannot write " + existing.front() +
                                  ": the file exists (--force replaces it)");
        }
    }
    try {
        writeOutputFolder(folder, files);
    } catch (const FileWriteError& error) {
        throw SurveyFileError("cannot write " + error.path() + ": " + error.what());
    }
}

void writeTherionFolder(const Cave& cave, const std::string& path,
                        const CaveExportOptions& options) {
    writeProjectFolder(path, cave::caveTherionFiles(cave, options.scale), options.replace);
}

void writeCompassFolder(const Cave& cave, const std::string& path,
                        const CaveExportOptions& options) {
    // Compass cannot compute automatic declination: cavern works it out.
    writeProjectFolder(path, cave::caveCompassFiles(cave, cave::resolveAutomaticDeclinations(cave)),
                       options.replace);
}

// The map is drawn where processing puts the stations: cavern's adjusted
// positions, or our own projection without Survex (its title block says
// which), with extend's profile on a sheet of its own.
cave::CaveResult mapResult(const Cave& cave, const std::string& path,
                           const CaveExportOptions& options) {
    checkOutputPath(path, options.replace);
    cave::CaveResult result = processForTool(cave, true);
    // A cave cavern refused, or placed where no survey could, has no map;
    // without Survex the map is drawn from the sections' own shots and says so.
    if (!result.survexFailure.empty() && result.survexFailure != cave::kNoSurvexText) {
        throw SurveyFileError("no map of " + cave.name + ": " + result.survexFailure);
    }
    return result;
}

template <typename Writer>
void writeMap(const std::string& path, Writer write) {
    std::vector<std::string> notes;
    std::string bytes;
    try {
        bytes = write(&notes);
    } catch (const cave::MapWithoutProfile& error) {
        throw SurveyFileError("no map written: " + std::string(error.what()));
    } catch (const cave::MapTooLarge& error) {
        throw SurveyFileError("no map written: " + std::string(error.what()) +
                              " (--scale chooses another; --sheets plan or --sheets profile "
                              "writes one drawing alone)");
    }
    writeOutputBytes(path, bytes);
    for (const std::string& note : notes) std::cerr << "quavin cave export: " << note << '\n';
}

void writeMapPdf(const Cave& cave, const std::string& path, const CaveExportOptions& options) {
    const cave::CaveResult result = mapResult(cave, path, options);
    writeMap(path, [&](std::vector<std::string>* notes) {
        return cave::caveMapPdf(cave, result, static_cast<cave::MapScale>(options.scale), notes, {},
                                options.sheets);
    });
}

void writeMapSvg(const Cave& cave, const std::string& path, const CaveExportOptions& options) {
    const cave::CaveResult result = mapResult(cave, path, options);
    writeMap(path, [&](std::vector<std::string>* notes) {
        return cave::caveMapSvg(cave, result, static_cast<cave::MapScale>(options.scale), notes,
                                options.sheets);
    });
}

// The cave in 3-D and on the earth are drawn from the processed cave, as
// the map is. KML and GeoJSON need a cave fixed by coordinates: a cave on a
// local grid is refused with the reason before it is processed.
void writeDrawnFile(const std::string& path, const std::function<std::string()>& write) {
    try {
        writeOutputBytes(path, write());
    } catch (const cave::CaveGeoError& error) {
        throw SurveyFileError("not written: " + std::string(error.what()));
    }
}

void writeGltfFile(const Cave& cave, const std::string& path, const CaveExportOptions& options) {
    const cave::CaveResult result = mapResult(cave, path, options);
    writeDrawnFile(path, [&] { return cave::caveGltf(cave, result); });
}

void requirePlaceOnEarth(const Cave& cave) {
    try {
        cave::caveCoordinateSystem(cave);
    } catch (const cave::CaveGeoError& error) {
        throw SurveyFileError(cave.name + " cannot be placed on the earth: " + error.what());
    }
}

void writeKmlFile(const Cave& cave, const std::string& path, const CaveExportOptions& options) {
    requirePlaceOnEarth(cave);
    const cave::CaveResult result = mapResult(cave, path, options);
    writeDrawnFile(path, [&] { return cave::caveKml(cave, result); });
}

void writeGeoJsonFile(const Cave& cave, const std::string& path, const CaveExportOptions& options) {
    requirePlaceOnEarth(cave);
    const cave::CaveResult result = mapResult(cave, path, options);
    writeDrawnFile(path, [&] { return cave::caveGeoJson(cave, result); });
}

constexpr std::array kCaveFormats{
    CaveFormat{"svx", ".svx", "a Survex project: cavern processes it", &writeSurvexProjectFile},
    CaveFormat{"th", "", "a folder with a Therion .th and thconfig: therion makes its map",
               &writeTherionFolder},
    CaveFormat{"mak", "", "a folder with a Compass .mak and one .dat per trip",
               &writeCompassFolder},
    CaveFormat{"pdf", ".pdf",
               "the printable map (plan and profile, or --sheets plan or profile alone) at --scale "
               "200, 500, 1000, 2000, 5000 or 10000",
               &writeMapPdf},
    CaveFormat{"svg", ".svg", "the same map in layers, to finish in a drawing program",
               &writeMapSvg},
    CaveFormat{"gltf", ".glb",
               "the cave in 3-D for Blender and web viewers (binary glTF: tubes and "
               "centreline, one node per section)",
               &writeGltfFile},
    CaveFormat{"kml", ".kml",
               "centreline, stations and entrance in WGS 84 for Google Earth (a cave fixed "
               "by coordinates)",
               &writeKmlFile},
    CaveFormat{"geojson", ".geojson", "the same as GeoJSON for GIS", &writeGeoJsonFile},
};

int scaleValue(const std::string& text) {
    for (const cave::MapScale offered : cave::kMapScales) {
        const int scale = static_cast<int>(offered);
        if (text == std::to_string(scale) || text == "1:" + std::to_string(scale)) return scale;
    }
    throw UsageError("--scale: one of 200, 500, 1000, 2000, 5000, 10000 (not " + text + ")");
}

cave::MapSheets sheetsValue(const std::string& text) {
    if (text == "both") return cave::MapSheets::PlanAndProfile;
    if (text == "plan") return cave::MapSheets::Plan;
    if (text == "profile") return cave::MapSheets::Profile;
    throw UsageError("--sheets: plan, profile or both (not " + text + ")");
}

const CaveFormat& caveFormat(const std::string& name) {
    for (const CaveFormat& format : kCaveFormats) {
        if (format.name == name) return format;
    }
    std::string known;
    for (const CaveFormat& format : kCaveFormats) {
        known += (known.empty() ? "" : ", ") + std::string(format.name);
    }
    throw UsageError("--format: unknown format " + name + " (" + known + ")");
}

}  // namespace

int runCaveExport(const CaveReader& read, const std::vector<std::string>& args, std::ostream& out,
                  std::ostream& err) {
    static constexpr std::array<OptionSpec, 5> kSpecs{{
        {.name = "--format", .takesValue = true},
        {.name = "--output", .takesValue = true},
        {.name = "--scale", .takesValue = true},
        {.name = "--sheets", .takesValue = true},
        {.name = "--force"},
    }};
    const Arguments arguments = parseArguments(args, kSpecs);
    const auto names = operands(arguments, 1, "CAVE");
    const CaveFormat& format = caveFormat(arguments.value("--format").value_or(""));
    const auto output = arguments.value("--output");
    if (!output) throw UsageError("missing --output PATH");
    if (!format.extension.empty()) {
        try {
            checkNotFolderPath(*output);
        } catch (const SurveyFileError& error) {
            err << "quavin cave export: " << error.what() << '\n';
            return kFailure;
        }
    }
    const std::string path =
        format.extension.empty() ? *output : quavin::outputPath(*output, format.extension);
    CaveExportOptions options;
    if (const auto scale = arguments.value("--scale")) options.scale = scaleValue(*scale);
    if (const auto sheets = arguments.value("--sheets")) options.sheets = sheetsValue(*sheets);
    options.replace = arguments.has("--force") ? Replace::Force : Replace::Refuse;
    const Cave cave = read(names[0]);
    try {
        format.write(cave, path, options);
    } catch (const SurveyFileError& error) {
        err << "quavin cave export: " << error.what() << '\n';
        return kFailure;
    } catch (const FileWriteError& error) {
        err << "quavin cave export: cannot write " << path << ": " << error.what() << '\n';
        return kFailure;
    }
    out << "Wrote " << path << '\n';
    return kOk;
}

std::string caveFormatsUsage() {
    std::string formats;
    for (const CaveFormat& format : kCaveFormats) {
        formats +=
            "             " + std::string(format.name) + "  " + std::string(format.summary) + "\n";
    }
    return formats;
}

}  // namespace quavin::cli
