#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "commands.h"
#include "frame.h"
#include "link_port.h"
#include "window.h"

namespace accesscfg {

// The behaviour of the main window TForm1: one handler per control event, written against the
// window's operations and the link so that it runs with or without a screen. The Qt window binds
// each button's click to the handler of the same name.
class FormLogic {
  public:
    FormLogic(Window& window, LinkPort& link) : window_(window), link_(link) {}

    void FormCreate(std::string_view localAddress);
    void FormClose();
    void Button32Click();  // "Open" / "Close"
    void Button1Click();   // "Clear"

    // "Network Setting"
    void btn2Click();  // ReadNetworkSetting, by broadcast
    void btn1Click();  // SetNetworkSetting
    void btn5Click();  // NetworkFactoryDefault
    // "Module Type And Address": "Analog System"
    void btn9Click();  // ReadModuleAddress
    void btn8Click();  // SetModuleAddress
    void btn7Click();  // ReadSystemType
    void btn6Click();  // SetSystemType
    // "Module Type And Address": "IP System"
    void btn4Click();  // ReadDeviceAddress
    void btn3Click();  // SetDeviceAddress
    // "Other Data"
    void btn11Click();    // ReadUnlockingTime
    void btn10Click();    // SetUnlockingTime
    void btn12Click();    // ReadSoftwareVersion
    void btn13Click();    // EnterCardToSoftwareMode
    void btn14Click();    // ExitCardToSoftwareMode
    void btn15Click();    // FactoryDefault
    void btn17Click();    // SetDelayUnlockingTime
    void btn16Click();    // ReadDelayUnlockingTime
    void btn18Click();    // EnterManagementCardRegistering
    void btn19Click();    // DeleteAllManagementCards
    void btn20Click();    // ReadCardTotals
    void Button2Click();  // EnterRoofAccessMode
    void Button3Click();  // ExitRoofAccessMode

    // Frames the pending request, logs it, runs the exchange and hands a reply to ReceiveDeal.
    void SendDataDeal();
    // Validates one received datagram, logs it and runs the decoder its routing picks.
    void ReceiveDeal(std::span<const std::uint8_t> datagram);

    // Runs the click handler of the named button; false when no button has that name.
    bool click(std::string_view button);

    bool LinkOpen = false;
    RequestImage RequestBuffer{};

  private:
    template <class Body>
    void handle(Body body);
    bool guard();
    void sendWithoutPayload(Command code);
    void sendSetTime(Command code, std::string_view spinField, std::int64_t maximum,
                     const char* rangeMessage);
    void writeHeader(Command code);
    void setConnectionFieldsEnabled(bool enabled);

    Window& window_;
    LinkPort& link_;
};

}  // namespace accesscfg
