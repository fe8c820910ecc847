// The update control file: its values, the program's folder it lies in, and the version number
// of its version text.
#pragma once

#include <cstdint>
#include <string>

#include "engine/kit_signature.h"

// Folder of the running program, without a trailing separator, however long its path; empty
// when the program's path cannot be had.
std::u16string GetExeDir();
// "<exe dir>\<name>"; empty (a path that opens nothing) when there is no folder. Every file of
// the program is looked for through this.
std::u16string ProgramFilePath(const std::u16string& name);
// "1.02" -> 102; major * 100 + minor, low 16 bits.
uint16_t VersionToNumber(std::u16string text);

namespace hx {

// The control file's values (UpDateMngInfo).
struct UpdateParams {
    std::u16string versionText;
    int32_t valX = 0;
    int32_t valY = 0;
    int32_t valE = 0;
    int32_t valC = 0;
    // The "#H#" line: the image's SHA-256 in lower-case hex; empty without the line.
    std::string imageHash;
};

// Fills params from the control file at path: a hx::control_file result. A file that did not
// open leaves params as they were; once it opened, a value the file lacks is left 0 or empty.
// With a key built in (BuiltInKitKeys), a complete file whose signature is not accepted gives
// control_file::kNotSigned.
int ReadUpdateParams(const std::u16string& path, UpdateParams& params);
// The same under the given keys; *signature (when given) says how the signature check went.
int ReadUpdateParams(const std::u16string& path, UpdateParams& params, KitKeys keys,
                     KitSignatureResult* signature);

}  // namespace hx
