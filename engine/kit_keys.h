// The maker's public keys built into the program (the HX_KIT_KEYS build option): with one, only
// a kit signed by its maker is used.
#pragma once

#include <span>

#include "engine/system.h"

namespace hx {

using KitKeys = std::span<const P256PublicKey>;

// Made by the build (engine/kit_keys.cpp.in); empty when no key was built in.
KitKeys BuiltInKitKeys();

}  // namespace hx
