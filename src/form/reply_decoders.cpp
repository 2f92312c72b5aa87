#include "reply_decoders.h"

#include <span>
#include <string>

#include "device_address.h"
#include "module_address.h"
#include "network_record.h"
#include "software_version.h"

namespace accesscfg {

namespace {

constexpr std::size_t kPayload = frame::kReplyPayload;

unsigned word(const WorkFrame& reply, std::size_t offset) {
    return reply[offset] * 256u + reply[offset + 1];
}

void decodeNetworkSetting(const WorkFrame& reply, Window& window) {
    const auto texts = decodeNetworkRecord(std::span(reply).subspan<kPayload, kNetworkRecordSize>());
    for (std::size_t i = 0; i < kNetworkFields.size(); ++i) {
        const NetworkField& field = kNetworkFields[i];
        if (field.form == NetworkTextForm::SubnetWord)
            window.setSpinValue(field.name, word(reply, kPayload + field.offset));
        else
            window.setText(field.name, texts[i]);
    }
}

// Each kind's radio button and fields; a decoded address fills its own kind's fields and empties
// the other kinds'.
struct KindFields {
    DeviceKind kind;
    std::string_view radio;
    std::span<const std::string_view> fields;
};
const std::array<KindFields, 3> kKindFields{{
    {DeviceKind::OutdoorPanel, "rb1", kOutdoorFields},
    {DeviceKind::WallStation, "rb2", kWallStationFields},
    {DeviceKind::SmallDoor, "rb3", kSmallDoorFields},
}};

void decodeDeviceAddress(const WorkFrame& reply, Window& window) {
    const auto address = DecodeDeviceAddress(std::span(reply).subspan<kPayload, 6>());
    if (!address) return;
    for (const KindFields& entry : kKindFields) {
        if (entry.kind != address->kind) continue;
        window.check(entry.radio);
        for (std::size_t i = 0; i < entry.fields.size(); ++i)
            window.setText(entry.fields[i], i < address->texts.size() ? address->texts[i] : std::string());
    }
    for (const KindFields& entry : kKindFields)
        if (entry.kind != address->kind)
            for (std::string_view field : entry.fields) window.setText(field, "");
}

void decodeSystemType(const WorkFrame& reply, Window& window) {
    // 0 is a 6-digit system, 1 an 8-digit one; anything else leaves the field alone.
    if (reply[kPayload] == 0) window.setText("edt34", "6");
    if (reply[kPayload] == 1) window.setText("edt34", "8");
}

}  // namespace

void decodeReply(Command code, const WorkFrame& reply, Window& window) {
    switch (code) {
        case Command::ReadNetworkSetting:
            decodeNetworkSetting(reply, window);
            break;
        case Command::ReadDeviceAddress:
            decodeDeviceAddress(reply, window);
            break;
        case Command::ReadSystemType:
            decodeSystemType(reply, window);
            break;
        case Command::ReadModuleAddress:
            window.setText("edt35", DecodeModuleAddress(std::span(reply).subspan<kPayload, 2>()));
            break;
        case Command::ReadUnlockingTime:
            window.setSpinValue("se3", reply[kPayload]);
            break;
        case Command::ReadDelayUnlockingTime:
            window.setSpinValue("se2", reply[kPayload]);
            break;
        case Command::ReadSoftwareVersion:
            window.setText("edt36",
                           decodeSoftwareVersion(std::span(reply).subspan<kPayload, kSoftwareVersionSize>()));
            break;
        case Command::ReadCardTotals:
            window.setText("edt38", std::to_string(word(reply, kPayload)));
            window.setText("edt37", std::to_string(word(reply, kPayload + 2)));
            break;
        default:
            break;  // the replies to setting and mode commands are only logged
    }
}

}  // namespace accesscfg
