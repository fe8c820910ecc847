// The compact text that names one simulated logger, shared by the simulators' command lines.
//
//   description := item { "," item }
//   item        := "name=" NAME | "flavour=" (1|2) | "flavor=" (1|2) | "model=" 0..127
//                | "fault=" fault { "+" fault }          (fault= may be given several times)
//                | "x=" HEX | "e=" HEX | "y=" HEX | "c=" DEC | "version=" 0..65535 | "length=" 1..
//                  what the update must carry (UpdateExpectations); HEX is 1..8 digits
//                  (0x allowed), DEC -2147483648..4294967295
//                | "attach=" MS | "remove=" MS | "reboot=" MS | "replug=" MS
//                  when it is on the bus (PresencePlan); MS 0..3600000 for attach, else 1..3600000
//   fault       := KIND [ ":" NUMBER ] [ "@" WHERE ]
//   WHERE       := block index (decimal, 0-based) | "probe" | "restart"; none: every command
//
//   KIND         NUMBER                       effect
//   noanswer     -                            no response frame
//   late         delay in ms (required)       response arrives that much later
//   zerofirst    -                            64 zero bytes before the response
//   short        bytes 1..63 (default 10)     response cut short
//   badnum       -                            wrong dataMngNo echo
//   badcode      -                            wrong code echo
//   status9      -                            status 9 (recording)
//   status15     -                            status 15 (not accepted)
//   status       0..255 (required)            that status
//   errcode      1..65535 (default 1)         error code at offset 12 (write-block answers)
//   refusecmd    -                            the command frame's write fails
//   refuseblock  -                            the data block's write fails
//   unplug       -   (WHERE required)         gone after answering that command
//   noopen       -   (no WHERE)               the driver does not open
//   nopipe       -   (no WHERE)               a pipe does not open
//
// NAME: 1..64 characters of A-Z a-z 0-9 _ - . , not starting with '.'.
// Defaults: name=kp63, flavour=1, model=26, no faults.
// Example: "name=a,flavour=2,model=27,fault=status9@5+late:2500@probe".
#pragma once

#include <string>
#include <string_view>

#include "sim/model/logger_model.h"

namespace hxsim {

// Parses description into *out (starting from the defaults). On failure returns false, leaves *out
// as the defaults and says why in *error (may be null).
bool ParseLoggerDescription(std::string_view description, LoggerConfig* out, std::string* error);

// The text that describes a config (round-trips through ParseLoggerDescription).
std::string FormatLoggerDescription(const LoggerConfig& config);

// NAME as a description's name= takes it.
bool IsLoggerName(std::string_view name);

// The help text of the description syntax, for --help.
const char* LoggerDescriptionHelp();

}  // namespace hxsim
