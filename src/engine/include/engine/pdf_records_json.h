// JSON forms of the engine's records, keys in their declared order.
#pragma once

#include <nlohmann/json.hpp>

#include "engine/pdf_tools.h"

namespace tarnwick::pdf_tools {

// {"pages":..,"bytes":..,"encrypted":..,"images":..,"annotations":..,"attachments":..,
//  "hasJavascript":..,"metadataFields":..}
nlohmann::ordered_json to_json(const PdfAnalysis& analysis);

// {"page":..,"width":..,"height":..,"imageDataUrl":.. or null}
nlohmann::ordered_json to_json(const PagePreview& preview);

}  // namespace tarnwick::pdf_tools
