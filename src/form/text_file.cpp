#include "text_file.h"

#include <fstream>

namespace accesscfg {

bool writeTextFile(const std::string& path, std::string_view text, std::string& error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (out) return true;
    error = "Cannot write " + path;
    return false;
}

}  // namespace accesscfg
