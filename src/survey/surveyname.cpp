/*
 * Turns section names into survey names that survey software can read. sanitizedSurveyName
 * replaces every byte outside the kept set. surveyNames then suffixes each repeat so that no two
 * names are equal once passed through asciiLower.
 */
#include "surveyname.h"

#include <set>

#include "asciitext.h"

namespace quavin {
namespace {

bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

}  // namespace

std::string sanitizedSurveyName(std::string_view name) {
    if (name.empty()) return "S";
    std::string out;
    out.reserve(name.size());
    // Works byte by byte, so a multi-byte UTF-8 character such as "é" becomes "__".
    for (const char c : name) out += isNameCharacter(c) ? c : '_';
    if (out.front() == '-') out.front() = '_';
    return out;
}

std::vector<std::string> surveyNames(const SectionList& list) {
    std::vector<std::string> names;
    names.reserve(list.sections.size());
    std::set<std::string> taken;  // lower case
    for (const Section& section : list.sections) {
        const std::string base = sanitizedSurveyName(section.name);
        std::string candidate = base;
        // Example: names "A", "a", "A" give "A", "a-2", "A-3". The third tries "A", then "A-2",
        // whose lower-case form is already taken.
        for (int counter = 2; taken.contains(asciiLower(candidate)); ++counter) {
            candidate = base + "-" + std::to_string(counter);
        }
        taken.insert(asciiLower(candidate));
        names.push_back(std::move(candidate));
    }
    return names;
}

}  // namespace quavin
