// The neighbour table's Windows twin under Wine. Wine 8 exports GetIpNetEntry2, CreateIpNetEntry2,
// SetIpNetEntry2 and DeleteIpNetEntry2 as stubs that end the process when called, so the twin says
// the table is unsupported there, and apply never calls them; what Wine does implement is the
// naming of a card (ConvertInterfaceAliasToLuid), tested here. Pinning itself only a real Windows
// can show.
#include <gtest/gtest.h>

#include <string>

#include "neighbour_pin.h"

namespace accesscfg {
namespace {

TEST(WineNeighbourTable, IsUnsupportedSoNoRowCallsItsStubs) {
    EXPECT_EQ(neighbours::permission(), neighbours::Permission::Unsupported);
}

TEST(WineNeighbourTable, ACardThatDoesNotExistIsNamedBeforeAnyTableCall) {
    for (const char* card : {"no such card", "Ethernet 9"}) {
        try {
            NeighbourPin pin(card, 0xC0A80E03, {0x02, 0x00, 0x00, 0x00, 0x10, 0x07});
            ADD_FAILURE() << "pinned on '" << card << "'";
        } catch (const neighbours::Error& e) {
            EXPECT_EQ(std::string(e.what()).rfind("no interface '" + std::string(card) + "': ", 0), 0u)
                << e.what();
            EXPECT_NE(e.code, 0);
        }
    }
}

}  // namespace
}  // namespace accesscfg
