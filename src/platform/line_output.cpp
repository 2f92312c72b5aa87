#include "line_output.h"

namespace accesscfg {

bool LineOutput::flushRest() {
    while (!rest_.empty()) {
        const long n = writeSome(rest_);
        if (n <= 0) return false;
        rest_.erase(0, static_cast<std::size_t>(n));
    }
    return true;
}

void LineOutput::line(std::string_view text) {
    if (!flushRest()) {
        ++droppedSinceLast_;
        ++droppedTotal_;
        return;
    }
    std::string out;
    if (droppedSinceLast_ > 0) {
        // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "(" + text.
        out = '(';
        out += std::to_string(droppedSinceLast_);
        out += " lines dropped: the output was full)\n";
    }
    out.append(text);
    out += '\n';
    const long n = writeSome(out);
    if (n < 0) {
        ++droppedSinceLast_;
        ++droppedTotal_;
        return;
    }
    droppedSinceLast_ = 0;
    rest_ = out.substr(static_cast<std::size_t>(n));
}

}  // namespace accesscfg
