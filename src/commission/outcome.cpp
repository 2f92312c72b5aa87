#include "outcome.h"

namespace accesscfg::cli {

namespace {

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) out += (out.empty() ? "" : ", ") + name;
    return out;
}

}  // namespace

std::string_view outcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::Done:
            return "done";
        case Outcome::NotAttempted:
            return "not-attempted";
        case Outcome::DeviceError:
            return "device-error";
        case Outcome::Mismatch:
            return "mismatch";
        case Outcome::Unknown:
            return "unknown";
        case Outcome::Partial:
            return "partial";
    }
    return "unknown";
}

std::string settingLists(const DeviceOutcome& result) {
    std::string out;
    const auto add = [&](std::string_view label, const std::vector<std::string>& names) {
        if (!names.empty()) out += (out.empty() ? "" : "; ") + std::string(label) + ": " + joined(names);
    };
    add("written", result.written);
    add("verified", result.verified);
    add("not tried", result.notTried);
    return out;
}

void addOutcome(Json& object, const DeviceOutcome& result) {
    object["outcome"] = outcomeName(result.outcome);
    object["reason"] = result.reason;
    object["written"] = result.written;
    object["verified"] = result.verified;
    object["not_tried"] = result.notTried;
}

}  // namespace accesscfg::cli
