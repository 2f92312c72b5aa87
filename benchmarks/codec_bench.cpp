// accesscfg-bench-codecs: the codecs, the framing and the validation, one call at a time, beside a
// baseline that does the least any reply check must do (copy the datagram into a zeroed frame and
// sum its bytes).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "commands.h"
#include "device.h"
#include "device_address.h"
#include "fake_link.h"
#include "fake_window.h"
#include "form_logic.h"
#include "frame.h"
#include "module_address.h"
#include "network_record.h"
#include "software_version.h"

namespace accesscfg {
namespace {

// reply: AA 55 0C 00 01 FF 80 0A status time sum(2), ReadUnlockingTime answered with 3 s
const std::vector<std::uint8_t> kUnlockingTimeReply{0xAA, 0x55, 0x0C, 0x00, 0x01, 0xFF,
                                                    0x80, 0x0A, 0x01, 0x03, 0x57, 0x33};

// The simulator's start values: a 28-byte NetworkRecord and an outdoor panel's DeviceAddress.
const sim::DeviceSettings kSettings{};

std::vector<std::uint8_t> networkReply() {
    std::vector<std::uint8_t> body{frame::kStatusOk};
    body.insert(body.end(), kSettings.network.begin(), kSettings.network.end());
    return buildFrame(kAddressAll, frame::kDirectionReply,
                      static_cast<std::uint8_t>(Command::ReadNetworkSetting), body);
}

void BM_Baseline_CopyAndSum(benchmark::State& state) {
    const std::vector<std::uint8_t>& datagram = kUnlockingTimeReply;
    for (auto _ : state) {
        benchmark::DoNotOptimize(datagram.data());
        WorkFrame work{};
        std::copy(datagram.begin(), datagram.end(), work.begin());
        unsigned sum = 0;
        for (std::size_t i = 0; i + 2 < datagram.size(); ++i) sum += work[i];
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_Baseline_CopyAndSum);

void BM_frameRequest(benchmark::State& state) {
    RequestImage image{};
    writeRequestHeader(image, static_cast<Command>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(frameRequest(image));
}
// ReadUnlockingTime (10 bytes), SetNetworkSetting (38 bytes)
BENCHMARK(BM_frameRequest)
    ->ArgName("code")
    ->Arg(static_cast<int>(Command::ReadUnlockingTime))
    ->Arg(static_cast<int>(Command::SetNetworkSetting));

void BM_checkReply_UnlockingTime(benchmark::State& state) {
    if (checkReply(kUnlockingTimeReply).verdict != ReplyVerdict::Ok)
        state.SkipWithError("reply not accepted");
    for (auto _ : state) benchmark::DoNotOptimize(checkReply(kUnlockingTimeReply));
}
BENCHMARK(BM_checkReply_UnlockingTime);

void BM_checkReply_NetworkSetting(benchmark::State& state) {
    const std::vector<std::uint8_t> reply = networkReply();
    if (checkReply(reply).verdict != ReplyVerdict::Ok) state.SkipWithError("reply not accepted");
    for (auto _ : state) benchmark::DoNotOptimize(checkReply(reply));
}
BENCHMARK(BM_checkReply_NetworkSetting);

void BM_decodeNetworkRecord(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(decodeNetworkRecord(kSettings.network));
}
BENCHMARK(BM_decodeNetworkRecord);

void BM_EncodeDeviceAddress(benchmark::State& state) {
    const DeviceAddressTexts outdoor{DeviceKind::OutdoorPanel, {"1", "01", "01"}};
    if (EncodeDeviceAddress(outdoor) != kSettings.address) state.SkipWithError("unexpected bytes");
    for (auto _ : state) benchmark::DoNotOptimize(EncodeDeviceAddress(outdoor));
}
BENCHMARK(BM_EncodeDeviceAddress);

void BM_DecodeDeviceAddress(benchmark::State& state) {
    if (!DecodeDeviceAddress(kSettings.address)) state.SkipWithError("no layout fits");
    for (auto _ : state) benchmark::DoNotOptimize(DecodeDeviceAddress(kSettings.address));
}
BENCHMARK(BM_DecodeDeviceAddress);

void BM_decodeSoftwareVersion_Ascii(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(decodeSoftwareVersion(kSettings.version));
}
BENCHMARK(BM_decodeSoftwareVersion_Ascii);

void BM_decodeSoftwareVersion_Gbk(benchmark::State& state) {
    // "V1.0" then the GBK bytes of two Chinese characters, zero-padded
    std::array<std::uint8_t, kSoftwareVersionSize> version{'V', '1', '.', '0', 0xB0, 0xE6, 0xB1, 0xBE};
    for (auto _ : state) benchmark::DoNotOptimize(decodeSoftwareVersion(version));
}
BENCHMARK(BM_decodeSoftwareVersion_Gbk);

// What the window does with one reply: validate, log, route, decode into the field.
void BM_ReceiveDeal_UnlockingTime(benchmark::State& state) {
    testing::FakeWindow window;
    testing::FakeLink link;
    FormLogic form(window, link);
    for (auto _ : state) {
        form.ReceiveDeal(kUnlockingTimeReply);
        window.log.clear();
    }
    if (window.text("se3") != "3") state.SkipWithError("the field was not decoded");
}
BENCHMARK(BM_ReceiveDeal_UnlockingTime);

// The simulator's work per request, without its socket.
void BM_SimDevice_handle(benchmark::State& state) {
    RequestImage image{};
    writeRequestHeader(image, Command::ReadUnlockingTime);
    const std::vector<std::uint8_t> request = frameRequest(image);
    sim::SimDevice device;
    if (device.handle(request) != kUnlockingTimeReply) state.SkipWithError("unexpected reply");
    for (auto _ : state) benchmark::DoNotOptimize(device.handle(request));
}
BENCHMARK(BM_SimDevice_handle);

}  // namespace
}  // namespace accesscfg

BENCHMARK_MAIN();
