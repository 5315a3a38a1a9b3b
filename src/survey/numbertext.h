// Numbers as the program writes them everywhere (files, the tool's answers,
// the window, the map): a fixed number of decimals, rounded to nearest, never
// "-0.00". The one formatter of the program; locale-independent.
#pragma once

#include <string>

namespace quavin {

// value with exactly `decimals` digits after the point.
std::string fixedDecimal(double value, int decimals);
void appendFixed(std::string& out, double value, int decimals);

// "12.30 m": the program's one way of writing a length with its unit.
std::string metresWithUnit(double value, int decimals = 2);

}  // namespace quavin
