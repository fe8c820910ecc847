/*
 * Builds the device directory paths and lists the socket files in them. DeviceRoot gives the base,
 * ClassDirectory appends the text form of a GUID, and ListInterfaces reads that directory and
 * returns full paths in sorted order. No state is kept between calls.
 */
#include "os/posix_standin.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace hxlink::posix {

std::string DeviceRoot() {
    const char* env = std::getenv("HXLINKKIT_DEVICE_ROOT");
    std::string root = (env != nullptr && env[0] != '\0') ? env : "/run/hxlinkkit";
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
}

std::string GuidText(const Guid& guid) {
    char text[40];
    // The text is 38 characters plus the terminator, so 40 bytes suffice. The first two bytes of
    // data4 form the fourth group and the other six the last; %02X keeps leading zeros, so 0x0A
    // prints as 0A.
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(guid.data1), static_cast<unsigned>(guid.data2),
                  static_cast<unsigned>(guid.data3), guid.data4[0], guid.data4[1], guid.data4[2],
                  guid.data4[3], guid.data4[4], guid.data4[5], guid.data4[6], guid.data4[7]);
    return text;
}

std::string ClassDirectory(const std::string& root, const Guid& guid) {
    return (root == "/" ? std::string() : root) + "/" + GuidText(guid);
}

bool IsInterfaceName(const std::string& name) {
    return !name.empty() && name[0] != '.' && name.find('\\') == std::string::npos;
}

std::vector<std::string> ListInterfaces(const std::string& classDir) {
    std::vector<std::string> names;
    DIR* dir = opendir(classDir.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (!IsInterfaceName(name)) continue;
        struct stat st;
        // An entry counts by its file type alone, without a connection attempt. An entry that
        // disappears after readdir fails lstat and is skipped.
        if (lstat((classDir + "/" + name).c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        names.push_back(std::move(name));
    }
    closedir(dir);
    // std::string compares as unsigned bytes, which is the order the stand-in promises.
    std::sort(names.begin(), names.end());
    for (std::string& name : names) name = classDir + "/" + name;
    return names;
}

}  // namespace hxlink::posix
