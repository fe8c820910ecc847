// The viewer's output on Windows: the platform's writing of UTF-8 to a standard stream.
#include "tracescope/output.h"

#include "platform/win32/text_out.h"

namespace tracescope {

bool WriteText(Stream stream, const std::string& text) {
    return hx::win32::WriteStdText(
        stream == Stream::Out ? hx::win32::StdStream::Out : hx::win32::StdStream::Err, text);
}

}  // namespace tracescope
