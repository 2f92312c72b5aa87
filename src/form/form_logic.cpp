#include "form_logic.h"

#include <algorithm>
#include <exception>
#include <string>
#include <system_error>

#include "controls.h"
#include "device_address.h"
#include "door_time.h"
#include "field_conversions.h"
#include "messages.h"
#include "module_address.h"
#include "network_fields.h"
#include "reply_decoders.h"
#include "system_type.h"

namespace accesscfg {

namespace {

// The device list fills Remote Address, Port and Subnet Address, so it is closed with them; the
// Commission window sends on sockets of its own, never beside an open link.
constexpr std::array<std::string_view, 7> kConnectionFields{
    control::Edit3,           control::Edit4,     control::Edit5,
    control::Edit6,           control::SpinEdit7, control::FindDevicesButton,
    control::CommissionButton};
// The two captions double as state: Button32Click() compares the button's text with them to choose
// between opening and closing, so the caption must match one of them exactly or the click does
// nothing.
constexpr std::string_view kOpenCaption = "Open";
constexpr std::string_view kCloseCaption = "Close";

// A port typed into the connection panel; above 65535 it would wrap to another port.
std::uint16_t portFromText(const std::string& text) {
    // The number stays 64 bits wide until the range check is done. Cast first, 70000 would become
    // 70000 - 65536 = 4464 and pass as a valid port. Zero is accepted.
    const std::int64_t value = decimalToInt(text);
    if (value < 0 || value > 0xFFFF) throw FieldCheckError("port out of range");
    return static_cast<std::uint16_t>(value);
}

// The status line's reason for an "Error!" at Open: the port field that did not convert, or what
// the system said about the socket.
std::string openFailure(std::string_view field, const std::string& text, const std::exception& failure) {
    // A non-empty field means the failure came while that port was being converted, so the
    // exception's own text is left out. For 70000 in Edit5 the line reads "Remote Port '70000' is
    // no port number from 0 to 65535."
    if (!field.empty()) {
        const std::string name = field == control::Edit5 ? "Remote Port" : "Local Port";
        return "Open failed: " + name + " '" + text + "' is no port number from 0 to 65535.";
    }
    // Only a std::system_error carries a code. Comparing it with std::errc uses the portable
    // condition, so the platform's own error number need not be known here. On this path the text
    // is always the local port.
    if (const auto* system = dynamic_cast<const std::system_error*>(&failure)) {
        if (system->code() == std::errc::address_in_use)
            return "Open failed: local port " + text + " is taken by another program.";
        if (system->code() == std::errc::permission_denied)
            return "Open failed: local port " + text + " needs privileges this program lacks.";
    }
    return std::string("Open failed: ") + failure.what();
}

// Ties the busy state to a block, so it also ends when the exchange throws. Copying is forbidden
// because a copy's destructor would clear the state too early.
class BusyScope {
  public:
    explicit BusyScope(Window& window) : window_(window) { window_.setBusy(true); }
    ~BusyScope() { window_.setBusy(false); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

  private:
    Window& window_;
};

// Pairs a button name with the member function to run. The table's size is written out: one entry
// too many does not compile, while one too few leaves an element with an empty name and a null
// handler, so the number must follow the list.
struct ButtonHandler {
    std::string_view button;
    void (FormLogic::*handler)();
};

// clang-format off
constexpr std::array<ButtonHandler, 24> kButtonHandlers{{
    {control::Button32, &FormLogic::Button32Click}, {control::Button1, &FormLogic::Button1Click},
    {control::btn1,  &FormLogic::btn1Click},         {control::btn2,  &FormLogic::btn2Click},
    {control::btn3,  &FormLogic::btn3Click},         {control::btn4,  &FormLogic::btn4Click},
    {control::btn5,  &FormLogic::btn5Click},         {control::btn6,  &FormLogic::btn6Click},
    {control::btn7,  &FormLogic::btn7Click},         {control::btn8,  &FormLogic::btn8Click},
    {control::btn9,  &FormLogic::btn9Click},         {control::btn10, &FormLogic::btn10Click},
    {control::btn11, &FormLogic::btn11Click},        {control::btn12, &FormLogic::btn12Click},
    {control::btn13, &FormLogic::btn13Click},        {control::btn14, &FormLogic::btn14Click},
    {control::btn15, &FormLogic::btn15Click},        {control::btn16, &FormLogic::btn16Click},
    {control::btn17, &FormLogic::btn17Click},        {control::btn18, &FormLogic::btn18Click},
    {control::btn19, &FormLogic::btn19Click},        {control::btn20, &FormLogic::btn20Click},
    {control::Button2, &FormLogic::Button2Click},   {control::Button3, &FormLogic::Button3Click},
}};
// clang-format on

}  // namespace

bool FormLogic::click(std::string_view button) {
    const auto it = std::find_if(kButtonHandlers.begin(), kButtonHandlers.end(),
                                 [&](const ButtonHandler& h) { return h.button == button; });
    // False means that no handler ran. True says only that one ran, not that the device answered,
    // since the handlers report their failures on the window.
    if (it == kButtonHandlers.end()) return false;
    (this->*(it->handler))();
    return true;
}

// A failure inside a handler ends it where it happened: a field check shows its own message, a
// conversion (or anything else) reaches the error report.
template <class Body>
void FormLogic::handle(Body body) {
    // The first matching catch wins, so the field check has to be tried before the general one.
    // Neither rethrows, so the caller of a handler sees a normal return after a failure.
    try {
        body();
    } catch (const FieldCheckError& e) {
        window_.showMessage(e.what());
    } catch (const std::exception& e) {
        window_.showError(e.what());
    }
}

// Shows the message itself when the link is closed, so a caller has only to return.
bool FormLogic::guard() {
    if (LinkOpen) return true;
    window_.showMessage(msg::kOpenTheWeb);
    return false;
}

// The connection panel's subnet address goes into the requests that carry one.
void FormLogic::writeHeader(Command code) {
    // The spin field is read only for commands addressed by subnet; the others get 0. The cast
    // keeps the low 16 bits, so the field has to stay within 0 to 65535.
    const bool subnet = commandInfo(code).address == AddressSource::Subnet;
    writeRequestHeader(RequestBuffer, code,
                       subnet ? static_cast<std::uint16_t>(window_.spinValue(control::SpinEdit7)) : 0);
}

// Guard, confirmation where the command asks for one, header, exchange.
void FormLogic::sendWithoutPayload(Command code) {
    handle([&] {
        // The link is checked before the question, so nobody confirms a command that could not be
        // sent. A refusal leaves RequestBuffer untouched.
        if (!guard()) return;
        if (commandInfo(code).confirm && !window_.confirm(msg::kSure)) return;
        writeHeader(code);
        SendDataDeal();
    });
}

void FormLogic::sendSetTime(Command code, std::string_view spinField, std::int64_t maximum,
                            const char* rangeMessage) {
    handle([&] {
        if (!guard()) return;
        const std::int64_t seconds = window_.spinValue(spinField);
        if (seconds < 0 || seconds > maximum) throw FieldCheckError(rangeMessage);
        writeHeader(code);
        RequestBuffer[frame::kRequestPayload] = encodeDoorTime(std::chrono::seconds(seconds))[0];
        SendDataDeal();
    });
}

void FormLogic::SendDataDeal() {
    // Framing stands outside the try block, so a failure here is not reported as a communication
    // error but goes on to the caller.
    const std::vector<std::uint8_t> request = frameRequest(RequestBuffer);
    window_.appendLog(msg::kLogSend);
    try {
        // Declared inside the try block, so that unwinding ends the busy state before the catch
        // block shows its message. It also covers the decoding of the reply.
        BusyScope busy(window_);
        const std::vector<std::uint8_t> reply = link_.exchangeFrame(request);
        // An empty reply counts as no failure: nothing is decoded and no further message is shown
        // from here. An exception thrown while decoding a reply lands in the same catch as one
        // from the link.
        if (!reply.empty()) ReceiveDeal(reply);
    } catch (const std::exception& e) {
        window_.showMessage(msg::kCommunicationError);
        window_.showStatus(std::string("Communication failed: ") + e.what());
    }
}

void FormLogic::ReceiveDeal(std::span<const std::uint8_t> datagram) {
    const CheckedReply reply = checkReply(datagram);
    // A dropped datagram leaves no line in the log. A reply with an error status is logged but
    // never decoded, so the fields on the window keep their values.
    switch (reply.verdict) {
        case ReplyVerdict::Dropped:
            return;
        case ReplyVerdict::ErrorStatus:
            window_.appendLog(msg::kLogReadError);
            return;
        case ReplyVerdict::Ok:
            window_.appendLog(msg::kLogReadOk);
            break;
    }
    // The route is chosen from the received frame alone, not from the request in RequestBuffer. A
    // valid reply without a route has been logged as read but changes nothing else.
    if (const auto code = routeReply(reply.frame)) accesscfg::decodeReply(*code, reply.frame, window_);
}

// ---- connection panel -------------------------------------------------------------------------

void FormLogic::FormCreate(std::string_view localAddress) {
    window_.setText(control::Edit3, localAddress);
    // Gives btn3Click() a defined starting choice. With neither rb1 nor rb2 checked, it would take
    // the small door branch.
    window_.check(control::rb1);
}

void FormLogic::FormClose() {
    // Called whether or not the link was opened, so deactivate() has to accept a link that is
    // already inactive.
    link_.deactivate();
}

void FormLogic::setConnectionFieldsEnabled(bool enabled) {
    // Locking these fields while the link is open also fixes SpinEdit7, which writeHeader() reads
    // anew for each request that carries a subnet.
    for (auto field : kConnectionFields) window_.setEnabled(field, enabled);
}

void FormLogic::Button32Click() {
    const std::string caption = window_.caption(control::Button32);
    if (caption == kOpenCaption) {
        // Tells the catch block which step failed: it names a port field during that field's
        // conversion and is empty during the opening itself.
        std::string_view converting;  // the port field being read, while one is
        std::string localPortText;
        try {
            const std::string host = window_.text(control::Edit4);
            converting = control::Edit5;
            const std::uint16_t remotePort = portFromText(window_.text(control::Edit5));
            converting = control::Edit6;
            localPortText = window_.text(control::Edit6);
            const std::uint16_t localPort = portFromText(localPortText);
            // Both ports are converted before the link is touched. From here on a failure belongs
            // to the socket, so no field may be blamed for it.
            converting = {};
            link_.open(host, remotePort, localPort);
            // Reached only when open() did not throw. After a failed opening the caption still
            // says "Open", the fields stay editable and LinkOpen stays false, so the user can
            // correct the entry and click again.
            window_.setCaption(control::Button32, kCloseCaption);
            setConnectionFieldsEnabled(false);
            window_.showStatus({});
            LinkOpen = true;
        } catch (const std::exception& e) {
            // Clears up whatever a failed opening may have left behind, before the message is
            // shown.
            link_.deactivate();
            window_.showMessage(msg::kOpenError);
            window_.showStatus(
                openFailure(converting, converting.empty() ? localPortText : window_.text(converting), e));
            if (!converting.empty()) window_.focus(converting);
        }
    } else if (caption == kCloseCaption) {
        link_.deactivate();
        window_.setCaption(control::Button32, kOpenCaption);
        setConnectionFieldsEnabled(true);
        LinkOpen = false;
    }
}

void FormLogic::Button1Click() {
    window_.clearLog();
}

// ---- "Network Setting" --------------------------------------------------------------------------

void FormLogic::btn2Click() {
    handle([&] {
        if (!guard()) return;
        link_.setBroadcastEnabled(true);
        // Switches broadcasting off when the lambda is left, including by an exception, so that
        // later requests do not inherit it. It is declared after the switch-on, so it has nothing
        // to undo if that call throws.
        struct UnicastAgain {
            LinkPort& link;
            ~UnicastAgain() { link.setBroadcastEnabled(false); }
        } unicastAgain{link_};
        writeHeader(Command::ReadNetworkSetting);
        SendDataDeal();
    });
}

void FormLogic::btn1Click() {
    handle([&] {
        if (!guard()) return;
        writeHeader(Command::SetNetworkSetting);
        NetworkTexts texts;
        // The index ties each text to its entry in kNetworkFields, the order readNetworkTexts()
        // receives them in. The subnet word comes from a spin field as a number and is turned into
        // decimal text, so that all entries have one form.
        for (std::size_t i = 0; i < kNetworkFields.size(); ++i) {
            const NetworkField& field = kNetworkFields[i];
            texts[i] = field.form == NetworkTextForm::SubnetWord
                           ? std::to_string(window_.spinValue(field.name))
                           : window_.text(field.name);
        }
        NetworkRecord record;
        readNetworkTexts(texts, record);
        const NetworkRecordBytes bytes = encodeNetworkRecord(record);
        std::copy(bytes.begin(), bytes.end(), RequestBuffer.begin() + frame::kRequestPayload);
        // A device that takes the new IP at once answers from it; its reply is no stranger's.
        link_.acceptRepliesAlsoFrom(record.ip);
        // Withdraws the extra sender on every way out of the lambda. Otherwise replies from the
        // new IP would still be accepted during later requests.
        struct OnlyTheHostAgain {
            LinkPort& link;
            ~OnlyTheHostAgain() { link.acceptRepliesAlsoFrom(std::nullopt); }
        } onlyTheHostAgain{link_};
        SendDataDeal();
    });
}

void FormLogic::btn5Click() {
    sendWithoutPayload(Command::NetworkFactoryDefault);
}

// ---- "Analog System" ----------------------------------------------------------------------------

void FormLogic::btn9Click() {
    sendWithoutPayload(Command::ReadModuleAddress);
}

void FormLogic::btn8Click() {
    handle([&] {
        if (!guard()) return;
        const std::string text = window_.text(control::edt35);
        if (text.empty()) throw FieldCheckError(msg::kModuleAddressMissing);
        writeHeader(Command::SetModuleAddress);
        const ModuleAddress address = EncodeModuleAddress(text);
        std::copy(address.begin(), address.end(), RequestBuffer.begin() + frame::kRequestPayload);
        SendDataDeal();
    });
}

void FormLogic::btn7Click() {
    sendWithoutPayload(Command::ReadSystemType);
}

void FormLogic::btn6Click() {
    handle([&] {
        if (!guard()) return;
        const std::string text = window_.text(control::edt34);
        if (text.empty()) throw FieldCheckError(msg::kSystemTypeMissing);
        const auto type = parseSystemType(text);
        if (!type) throw FieldCheckError(msg::kSystemTypeInvalid);
        writeHeader(Command::SetSystemType);
        RequestBuffer[frame::kRequestPayload] = encodeSystemType(*type)[0];
        SendDataDeal();
    });
}

// ---- "IP System" ----------------------------------------------------------------------------------

void FormLogic::btn4Click() {
    sendWithoutPayload(Command::ReadDeviceAddress);
}

void FormLogic::btn3Click() {
    handle([&] {
        if (!guard()) return;
        writeHeader(Command::SetDeviceAddress);
        // Takes the field list as auto, so one lambda serves all three device kinds whatever the
        // length of their lists. The texts keep the list's order, which the fixed indexes below
        // rely on.
        const auto textsOf = [&](auto fields) {
            std::vector<std::string> texts;
            for (auto field : fields) texts.push_back(window_.text(field));
            return texts;
        };
        const auto anyEmpty = [](const std::vector<std::string>& texts) {
            return std::any_of(texts.begin(), texts.end(), [](const std::string& t) { return t.empty(); });
        };
        DeviceAddressTexts address;
        if (window_.isChecked(control::rb1)) {
            address = {DeviceKind::OutdoorPanel, textsOf(kOutdoorFields)};
            if (anyEmpty(address.texts)) throw FieldCheckError(msg::kOutdoorIncomplete);
            // The serial is read as hexadecimal, which agrees with decimal for 1 to 9. "A" gives
            // 10 and "10" gives 16, so both are refused. The test for empty fields comes first, so
            // this never converts an empty text.
            const std::uint32_t serial = hexToInt(address.texts[2]);
            if (serial < 1 || serial > 9) throw FieldCheckError(msg::kOutdoorSerialRange);
        } else if (window_.isChecked(control::rb2)) {
            address = {DeviceKind::WallStation, textsOf(kWallStationFields)};
            if (anyEmpty(address.texts)) throw FieldCheckError(msg::kWallStationMissing);
        } else {
            address = {DeviceKind::SmallDoor, textsOf(kSmallDoorFields)};
            if (anyEmpty(address.texts)) throw FieldCheckError(msg::kSmallDoorIncomplete);
            // In this list the serial is the fifth field, not the third as for the outdoor panel.
            // A change in the order of kSmallDoorFields has to be followed here.
            const std::uint32_t serial = hexToInt(address.texts[4]);
            if (serial < 1 || serial > 9) throw FieldCheckError(msg::kSmallDoorSerialRange);
        }
        const DeviceAddress bytes = EncodeDeviceAddress(address);
        std::copy(bytes.begin(), bytes.end(), RequestBuffer.begin() + frame::kRequestPayload);
        SendDataDeal();
    });
}

// ---- "Other Data" -------------------------------------------------------------------------------

void FormLogic::btn11Click() {
    sendWithoutPayload(Command::ReadUnlockingTime);
}
void FormLogic::btn10Click() {
    sendSetTime(Command::SetUnlockingTime, control::se3, kMaxUnlockingTime.count(), msg::kUnlockingTimeRange);
}
void FormLogic::btn12Click() {
    sendWithoutPayload(Command::ReadSoftwareVersion);
}
void FormLogic::btn13Click() {
    sendWithoutPayload(Command::EnterCardToSoftwareMode);
}
void FormLogic::btn14Click() {
    sendWithoutPayload(Command::ExitCardToSoftwareMode);
}
void FormLogic::btn15Click() {
    sendWithoutPayload(Command::FactoryDefault);
}
void FormLogic::btn17Click() {
    sendSetTime(Command::SetDelayUnlockingTime, control::se2, kMaxDelayUnlockingTime.count(),
                msg::kDelayUnlockingTimeRange);
}
void FormLogic::btn16Click() {
    sendWithoutPayload(Command::ReadDelayUnlockingTime);
}
void FormLogic::btn18Click() {
    sendWithoutPayload(Command::EnterManagementCardRegistering);
}
void FormLogic::btn19Click() {
    sendWithoutPayload(Command::DeleteAllManagementCards);
}
void FormLogic::btn20Click() {
    sendWithoutPayload(Command::ReadCardTotals);
}
void FormLogic::Button2Click() {
    sendWithoutPayload(Command::EnterRoofAccessMode);
}
void FormLogic::Button3Click() {
    sendWithoutPayload(Command::ExitRoofAccessMode);
}

}  // namespace accesscfg
