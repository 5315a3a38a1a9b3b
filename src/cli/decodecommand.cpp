#include <ostream>

#include "command.h"

namespace quavin::cli {

int runDecode(const std::vector<std::string>& /*args*/, std::ostream& /*out*/, std::ostream& err) {
    err << "quavin decode: not built yet\n";
    return kFailure;
}

}  // namespace quavin::cli
