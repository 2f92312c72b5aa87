#include "reply_decoders.h"

#include <algorithm>
#include <span>
#include <string>

#include "card_totals.h"
#include "controls.h"
#include "device_address.h"
#include "door_time.h"
#include "module_address.h"
#include "network_fields.h"
#include "software_version.h"
#include "system_type.h"

namespace accesscfg {

namespace {

constexpr std::size_t kPayload = frame::kReplyPayload;

void decodeNetworkSetting(std::span<const std::uint8_t> payload, Window& window) {
    const NetworkRecord record = decodeNetworkRecord(payload);
    const NetworkTexts texts = networkTexts(record);
    for (std::size_t i = 0; i < kNetworkFields.size(); ++i) {
        const NetworkField& field = kNetworkFields[i];
        if (field.form == NetworkTextForm::SubnetWord)
            window.setSpinValue(field.name, record.subnet);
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
    {DeviceKind::OutdoorPanel, control::rb1, kOutdoorFields},
    {DeviceKind::WallStation, control::rb2, kWallStationFields},
    {DeviceKind::SmallDoor, control::rb3, kSmallDoorFields},
}};

void decodeDeviceAddress(std::span<const std::uint8_t> payload, Window& window) {
    const auto address = DecodeDeviceAddress(payload);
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

void decodeSystemType(std::span<const std::uint8_t> payload, Window& window) {
    // A byte that is no system type leaves the field alone.
    if (const auto type = accesscfg::decodeSystemType(payload))
        window.setText(control::edt34, systemTypeText(*type));
}

void decodeModuleAddress(std::span<const std::uint8_t> payload, Window& window) {
    window.setText(control::edt35, DecodeModuleAddress(payload));
}

void decodeUnlockingTime(std::span<const std::uint8_t> payload, Window& window) {
    window.setSpinValue(control::se3, decodeDoorTime(payload).count());
}

void decodeDelayUnlockingTime(std::span<const std::uint8_t> payload, Window& window) {
    window.setSpinValue(control::se2, decodeDoorTime(payload).count());
}

void decodeSoftwareVersion(std::span<const std::uint8_t> payload, Window& window) {
    window.setText(control::edt36, accesscfg::decodeSoftwareVersion(payload));
}

void decodeCardTotals(std::span<const std::uint8_t> payload, Window& window) {
    const CardTotals totals = accesscfg::decodeCardTotals(payload);
    window.setText(control::edt38, std::to_string(totals.registered));
    window.setText(control::edt37, std::to_string(totals.total));
}

struct ReplyDecoder {
    Command code;
    void (*decode)(std::span<const std::uint8_t> payload, Window& window);
};

// The replies that reach the fields; the command table's reply sizes say which ones are routed here.
constexpr std::array<ReplyDecoder, 8> kDecoders{{
    {Command::ReadNetworkSetting, decodeNetworkSetting},
    {Command::ReadModuleAddress, decodeModuleAddress},
    {Command::ReadSystemType, decodeSystemType},
    {Command::ReadDeviceAddress, decodeDeviceAddress},
    {Command::ReadUnlockingTime, decodeUnlockingTime},
    {Command::ReadSoftwareVersion, decodeSoftwareVersion},
    {Command::ReadDelayUnlockingTime, decodeDelayUnlockingTime},
    {Command::ReadCardTotals, decodeCardTotals},
}};

}  // namespace

bool hasReplyDecoder(Command code) {
    return std::any_of(kDecoders.begin(), kDecoders.end(),
                       [&](const ReplyDecoder& d) { return d.code == code; });
}

void decodeReply(Command code, const WorkFrame& reply, Window& window) {
    const auto it = std::find_if(kDecoders.begin(), kDecoders.end(),
                                 [&](const ReplyDecoder& d) { return d.code == code; });
    // A command without a decoder is passed over silently; hasReplyDecoder() lets a caller find
    // that out beforehand.
    if (it == kDecoders.end()) return;
    // The length comes from the command table and not from the reply, so the decoder sees exactly
    // the declared payload and none of the bytes after it in the frame.
    it->decode(std::span(reply).subspan(kPayload, commandInfo(code).replyPayload), window);
}

}  // namespace accesscfg
