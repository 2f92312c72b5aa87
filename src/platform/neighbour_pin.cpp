#include "neighbour_pin.h"

#include <utility>

namespace accesscfg {

NeighbourPin::NeighbourPin(std::string card, std::uint32_t ip, const neighbours::Mac& mac)
    : card_(std::move(card)), ip_(ip), saved_(neighbours::find(card_, ip)) {
    neighbours::pin(card_, ip_, mac);
}

NeighbourPin::~NeighbourPin() {
    restore();
}

std::string NeighbourPin::restore() {
    if (restored_) return {};
    restored_ = true;
    try {
        if (saved_)
            neighbours::put(card_, ip_, *saved_);
        else
            neighbours::remove(card_, ip_);
    } catch (const neighbours::Error& e) {
        return e.what();
    }
    return {};
}

}  // namespace accesscfg
