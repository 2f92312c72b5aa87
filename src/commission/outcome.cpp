#include "outcome.h"

#include "text.h"

namespace accesscfg::commission {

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
    std::vector<std::string> lists;
    const auto add = [&](std::string_view label, const std::vector<std::string>& names) {
        if (!names.empty()) lists.push_back(std::string(label) + ": " + joinList(names, ", "));
    };
    add("written", result.written);
    add("verified", result.verified);
    add("not tried", result.notTried);
    return joinList(lists, "; ");
}

void addOutcome(Json& object, const DeviceOutcome& result) {
    object["outcome"] = outcomeName(result.outcome);
    object["reason"] = result.reason;
    object["written"] = result.written;
    object["verified"] = result.verified;
    object["not_tried"] = result.notTried;
}

}  // namespace accesscfg::commission
