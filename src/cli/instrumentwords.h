// What quavin send and quavin download say about the instrument and its
// answers, in the same words: why it cannot be reached, and an answer that is
// not text shown on a terminal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "instrumentclient.h"

namespace quavin::cli {

// Why the instrument cannot be used, one sentence for the error line: the port
// given with --port, no instrument found (what to check, and --port for an
// adapter that names itself otherwise), or a port found that cannot be opened.
std::string unreachableText(const InstrumentFound& found, const std::optional<std::string>& port);

// True when the bytes are text a terminal shows as it is: UTF-8 without
// control characters other than tab, carriage return and line feed.
bool isPrintableAnswer(const std::vector<uint8_t>& answer);

// Said on a terminal instead of an answer that is not text (the survey
// memory): "getdata: 30123 bytes arrived, not text. quavin download --dmp FILE saves ..."
std::string binaryAnswerText(const std::string& command, std::size_t bytes);

}  // namespace quavin::cli
