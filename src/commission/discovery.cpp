#include "discovery.h"

#include <algorithm>

#include "values.h"

namespace accesscfg::commission {

namespace {

class TracerTrace : public DiscoveryTrace {
  public:
    explicit TracerTrace(Tracer& tracer) : tracer_(tracer) {}
    void sent(std::string_view card, Ipv4Endpoint to, std::span<const std::uint8_t> frame) override {
        tracer_.sent(card, to, frame);
    }
    void received(std::string_view card, Ipv4Endpoint from, std::span<const std::uint8_t> datagram,
                  std::string_view note) override {
        tracer_.received(card, from, datagram, note);
    }
    void note(std::string_view text) override { tracer_.note(text); }

  private:
    Tracer& tracer_;
};

}  // namespace

std::vector<NetInterface> selectInterfaces(const std::vector<NetInterface>& all, const std::string& name) {
    std::vector<NetInterface> chosen;
    std::vector<std::string> usable;
    for (const NetInterface& card : discoveryInterfaces(all)) {
        usable.push_back(card.name);
        if (name.empty() || card.name == name) chosen.push_back(card);
    }
    if (!name.empty() && chosen.empty()) {
        const bool exists =
            std::any_of(all.begin(), all.end(), [&](const NetInterface& c) { return c.name == name; });
        refuse("--interface",
               exists ? "'" + name + "' is not up or cannot broadcast"
                      : "no IPv4 interface named '" + name + "'",
               usable.empty() ? "none is up and can broadcast here" : joinList(usable, ", "));
    }
    return chosen;
}

DiscoveryResult discover(const std::vector<NetInterface>& interfaces, const DiscoveryOptions& options,
                         Tracer& tracer) {
    TracerTrace trace(tracer);
    return accesscfg::discover(interfaces, options, trace);
}

}  // namespace accesscfg::commission
