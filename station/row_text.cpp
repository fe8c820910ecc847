#include "station/row_text.h"

#include <algorithm>

#include "engine/frames.h"
#include "station/text_fit.h"

namespace station {

int64_t PausesLeftMs(int acknowledged, int total) {
    constexpr int64_t kFirstMs = hx::kFirstBlockPauseMs;
    constexpr int64_t kBlockMs = hx::kBlockPauseMs;
    constexpr int64_t kRestartMs = int64_t{hx::kRestartOpenPauseMs} + hx::kRestartClosePauseMs;
    if (total <= 0) return kFirstMs + kRestartMs;
    const int done = std::clamp(acknowledged, 0, total);
    if (done == 0) return kFirstMs + kBlockMs * (total - 1) + kRestartMs;
    return kBlockMs * (total - done) + kRestartMs;
}

std::string RowText(const RowView& row, int columns) {
    constexpr int kMaxBar = 30;
    constexpr int kMinBar = 5;
    std::string head = row.label + " " + row.state;
    if (!row.progress) return FitColumns(head, columns);
    const std::string count = std::to_string(row.done) + "/" + std::to_string(row.total);
    std::string tail = " " + count;
    if (!row.left.empty()) tail += " " + row.left;
    // " [" + bar + "]"
    const int room = columns - TextColumns(head) - TextColumns(tail) - 3;
    const int bar = std::min(room, kMaxBar);
    if (bar >= kMinBar) {
        const int filled =
            row.total > 0
                ? static_cast<int>(int64_t{std::clamp(row.done, 0, row.total)} * bar / row.total)
                : 0;
        head += " [" + std::string(static_cast<size_t>(filled), '#') +
                std::string(static_cast<size_t>(bar - filled), '.') + "]";
    }
    return FitColumns(head + tail, columns);
}

}  // namespace station
