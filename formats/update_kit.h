// The update kit's file names: the folder that holds them beside the program is the kit. Each name
// is written once here, in the two spellings the programs use.
#pragma once

#define HX_KIT_CONTROL_FILE "UpDateMng.txt"
#define HX_KIT_SIGNATURE_FILE "UpDateMng.sig"
#define HX_KIT_IMAGE_FILE "GM-3hx_Firm.bin"

namespace hx {

// The control file: the values every write command carries, and the image's hash.
inline constexpr char kKitControlFile[] = HX_KIT_CONTROL_FILE;
inline constexpr char16_t kKitControlFile16[] = u"" HX_KIT_CONTROL_FILE;
// The maker's signature over the control file.
inline constexpr char kKitSignatureFile[] = HX_KIT_SIGNATURE_FILE;
inline constexpr char16_t kKitSignatureFile16[] = u"" HX_KIT_SIGNATURE_FILE;
// The firmware image.
inline constexpr char kKitImageFile[] = HX_KIT_IMAGE_FILE;
inline constexpr char16_t kKitImageFile16[] = u"" HX_KIT_IMAGE_FILE;

}  // namespace hx
