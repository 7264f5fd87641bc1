/*
 * Turns the analysis and preview records into ordered JSON objects, so keys come out in the order
 * written here, with camel-case names for the multi-word fields.
 */
#include "engine/pdf_records_json.h"

namespace tarnwick::pdf_tools {

nlohmann::ordered_json to_json(const PdfAnalysis& analysis) {
  return nlohmann::ordered_json{
      {"pages", analysis.pages},
      {"bytes", analysis.bytes},
      {"encrypted", analysis.encrypted},
      {"images", analysis.images},
      {"annotations", analysis.annotations},
      {"attachments", analysis.attachments},
      {"hasJavascript", analysis.has_javascript},
      {"metadataFields", analysis.metadata_fields},
  };
}

nlohmann::ordered_json to_json(const PagePreview& preview) {
  nlohmann::ordered_json json{
      {"page", preview.page}, {"width", preview.width}, {"height", preview.height}};
  // A missing image is written as an explicit JSON null rather than left out, so every preview
  // object carries the same four keys.
  json["imageDataUrl"] = preview.image_data_url ? nlohmann::ordered_json(*preview.image_data_url)
                                                : nlohmann::ordered_json(nullptr);
  return json;
}

}  // namespace tarnwick::pdf_tools
