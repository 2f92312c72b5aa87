// Any datagram through ReceiveDeal, with a fake window: validation, the log line, routing and every
// decoder. Beside "no crash", each input is checked against a second reading of the frame rules.
#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "fake_link.h"
#include "fake_window.h"
#include "form_logic.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "messages.h"
#include "page_fields.h"
#include "reference.h"

using namespace accesscfg;

namespace {

enum class Verdict { Dropped, ErrorStatus, Ok };

// Size, header, length byte capped at 78, checksum over the zero-filled work frame, status.
Verdict referenceVerdict(std::span<const std::uint8_t> datagram, std::array<std::uint8_t, 200>& work) {
    if (datagram.size() > 200) return Verdict::Dropped;
    std::copy(datagram.begin(), datagram.end(), work.begin());
    if (work[0] != 0xAA || work[1] != 0x55) return Verdict::Dropped;
    work[2] = std::min<std::uint8_t>(work[2], 78);
    const std::size_t length = work[2];
    if (length < 5) return Verdict::Dropped;
    unsigned sum = 0;
    for (std::size_t i = 0; i + 2 < length; ++i) sum += work[i];
    const unsigned expected = (sum & 0xFFFF) ^ 0x55AA;
    if (work[length - 2] != (expected >> 8) || work[length - 1] != (expected & 0xFF)) return Verdict::Dropped;
    return work[8] == 1 ? Verdict::Ok : Verdict::ErrorStatus;
}

// The code of the read command whose decoder a reply goes to, by direction, code and address
// bytes; 0 for none.
int referenceRoute(const std::array<std::uint8_t, 200>& f) {
    if (f[6] != 0x80) return 0;
    const std::uint8_t code = f[7];
    if (code == 1) return f[3] == 0xFF && f[4] == 0xFF && f[5] == 0xFF ? code : 0;
    static const std::set<std::uint8_t> kFixed{4, 6, 8, 10, 12, 17, 20};
    return kFixed.count(code) && f[3] == 0x00 && f[4] == 0x01 && f[5] == 0xFF ? code : 0;
}

constexpr const char* kUntouched = "~";

std::string dec(unsigned v) {
    return std::to_string(v);
}
unsigned word(const std::array<std::uint8_t, 200>& f, std::size_t at) {
    return f[at] * 256u + f[at + 1];
}

// The fields a decoded reply must leave, computed from the frame; "" means emptied.
std::map<std::string, std::string> expectedFields(int code, const std::array<std::uint8_t, 200>& f,
                                                  std::string& radio) {
    std::map<std::string, std::string> out;
    switch (code) {
        case 1: {
            // subnet(2) ip(4) port(2) mask(4) gateway(4) server(4) serverPort(2) mac(6), from offset 9
            std::size_t at = 9;
            for (const auto& field : testing::networkPage()) {
                if (field.hex)
                    out[field.name] = std::string{fuzz::hexChar(f[at] >> 4), fuzz::hexChar(f[at] & 0xF)};
                else
                    out[field.name] = dec(field.width == 2 ? word(f, at) : f[at]);
                at += field.width;
            }
            break;
        }
        case 8: {
            const auto address = fuzz::referenceDecodeDeviceAddress(std::span(f).subspan<9, 6>());
            if (!address) break;
            for (const auto& name : testing::addressPage()) out[name] = "";
            const auto write = [&](std::initializer_list<const char*> names) {
                std::size_t i = 0;
                for (const char* name : names) out[name] = address->texts[i++];
            };
            switch (address->kind) {
                case DeviceKind::OutdoorPanel:
                    radio = "rb1";
                    write({"edt4", "edt6", "edt27"});
                    break;
                case DeviceKind::WallStation:
                    radio = "rb2";
                    write({"edt28"});
                    break;
                case DeviceKind::SmallDoor:
                    radio = "rb3";
                    write({"edt29", "edt30", "edt32", "edt33", "edt31"});
                    break;
            }
            break;
        }
        case 6:
            if (f[9] == 0) out["edt34"] = "6";
            if (f[9] == 1) out["edt34"] = "8";
            break;
        case 4:
            out["edt35"] = fuzz::referenceDecodeModuleAddress(std::span(f).subspan<9, 2>());
            break;
        case 10:
            out["se3"] = dec(std::min<unsigned>(f[9], 9));
            break;
        case 17:
            out["se2"] = dec(std::min<unsigned>(f[9], 200));
            break;
        case 20:
            out["edt38"] = dec(word(f, 9));
            out["edt37"] = dec(word(f, 11));
            break;
        default:
            break;  // 12 is checked by its properties
    }
    return out;
}

// The window, the link and the form logic, built once per process: the strict fake window reads the
// whole layout table, which took more time than the input itself. Each input starts from the same
// state: the log, the boxes and the sent frames emptied, rb1 checked, every field a decoder writes
// marked again.
struct Form {
    Form() : logic(window, link) { logic.FormCreate("127.0.0.1"); }

    void reset() {
        window.messages.clear();
        window.errors.clear();
        window.questions.clear();
        window.log.clear();
        window.busyChanges.clear();
        window.check("rb1");
        link.sent.clear();
        // Every field a decoder writes starts with a mark, so writes and emptying both show.
        for (const auto& field : testing::networkPage()) window.setText(field.name, kUntouched);
        for (const auto& name : testing::addressPage()) window.setText(name, kUntouched);
        for (const auto& name : testing::otherFields()) window.setText(name, kUntouched);
    }

    testing::FakeWindow window;
    testing::FakeLink link;
    FormLogic logic;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> datagram(data, size);

    static Form form;
    form.reset();
    testing::FakeWindow& window = form.window;
    const testing::FakeLink& link = form.link;
    FormLogic& logic = form.logic;
    const auto before = window.fields();

    logic.ReceiveDeal(datagram);

    std::array<std::uint8_t, 200> work{};
    const Verdict verdict = referenceVerdict(datagram, work);

    // ReceiveDeal never shows a box, asks nothing and sends nothing.
    FUZZ_CHECK(window.messages.empty() && window.errors.empty() && window.questions.empty());
    FUZZ_CHECK(link.sent.empty());

    // Exactly one log line for a valid frame, none for a dropped one (over 200 bytes, bad header,
    // bad checksum).
    switch (verdict) {
        case Verdict::Dropped:
            FUZZ_CHECK(window.log.empty());
            break;
        case Verdict::ErrorStatus:
            FUZZ_CHECK(window.log == std::vector<std::string>{msg::kLogReadError});
            break;
        case Verdict::Ok:
            FUZZ_CHECK(window.log == std::vector<std::string>{msg::kLogReadOk});
            break;
    }

    const int route = verdict == Verdict::Ok ? referenceRoute(work) : 0;
    std::string radio = "rb1";
    const auto expected = expectedFields(route, work, radio);
    const auto after = window.fields();

    FUZZ_CHECK(window.checkedRadio() == radio);
    for (const auto& [name, text] : after) {
        const auto was = before.find(name);
        FUZZ_CHECK(was != before.end());  // no decoder invents a field
        if (route == 12 && name == "edt36") continue;
        const auto want = expected.find(name);
        FUZZ_CHECK(text == (want != expected.end() ? want->second : was->second));
    }

    if (route == 12) {
        // The version text: valid UTF-8 of the bytes up to the first zero; plain ASCII unchanged.
        const std::string text = window.text("edt36");
        FUZZ_CHECK(fuzz::isValidUtf8(text));
        FUZZ_CHECK(text.find('\0') == std::string::npos);
        std::string ascii;
        bool plain = true;
        for (std::size_t i = 9; i < 32 && work[i] != 0; ++i) {
            ascii += static_cast<char>(work[i]);
            plain = plain && work[i] < 0x80;
        }
        if (plain) FUZZ_CHECK(text == ascii);
    }
    return 0;
}
