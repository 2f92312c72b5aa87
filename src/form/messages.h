/*
 * Keeps the window's fixed wording in one place: general prompts and errors, log lines, and the
 * complaints about missing or out-of-range input. As inline constants they can be included from
 * several source files without duplicate definitions.
 */
#pragma once

// The operator-facing texts. The full-width "：" and "！" and the odd spellings are the device
// tool's own and must stay exactly as they are.
namespace accesscfg::msg {
inline constexpr const char* kOpenTheWeb = "Please Open The Web！";
inline constexpr const char* kSure = "Sure?";
inline constexpr const char* kOpenError = "Error!";
inline constexpr const char* kCommunicationError = "Communication Error！";

inline constexpr const char* kLogSend = "Send ：X";
inline constexpr const char* kLogReadOk = "Read ：X  OK!";
inline constexpr const char* kLogReadError = "Read ：X  Response error!";

inline constexpr const char* kOutdoorIncomplete = "Please Enter The Coplete Parameters Of The Door Machine！";
inline constexpr const char* kOutdoorSerialRange = "Outdoor Serial NO.01~09！";
inline constexpr const char* kWallStationMissing = "Please Enter Wall Station NO.！";
inline constexpr const char* kSmallDoorIncomplete = "Please Enter Small Door Full Data！";
inline constexpr const char* kSmallDoorSerialRange = "Small Door Serial NO.1~9！";

inline constexpr const char* kSystemTypeMissing = "Please Enter System Type！";
inline constexpr const char* kSystemTypeInvalid = "Can Only Be Set Up To 6 Or 8 System！";
inline constexpr const char* kModuleAddressMissing = "Please Enter Mode Address！";

// Both limits are repeated from the layout table, where se3 runs from 0 to 9 and se2 from 0 to
// 200. A range changed there has to be changed in these texts too.
inline constexpr const char* kUnlockingTimeRange = "Unlocking Time 0~9S！";
inline constexpr const char* kDelayUnlockingTimeRange = "Unlocking Time 0~200S！";
}  // namespace accesscfg::msg
