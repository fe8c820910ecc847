// The report page: one self-contained HTML file (no script, no font or picture fetched from
// anywhere) with each update's summary and a timeline of its blocks.
#pragma once

#include <string>
#include <vector>

#include "tracescope/session.h"

namespace tracescope {

// source: what the page is about (file names), shown in its heading.
std::string ReportHtml(const std::vector<UpdateSummary>& updates, const std::string& source);

}  // namespace tracescope
