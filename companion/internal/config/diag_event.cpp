/*
 * Turns one event into ordered JSON, inserting the keys in their output order and leaving out
 * details that are empty or not an object.
 */
#include "companion/internal/config/diag_event.h"

namespace vc::config {

base::OrderedJson ToJson(const DiagEvent& e) {
  base::OrderedJson j = base::OrderedJson::object();
  j["id"] = e.id;
  j["level"] = e.level;
  j["code"] = e.code;
  j["message"] = e.message;
  if (e.details.is_object() && !e.details.empty()) j["details"] = base::OrderedJson(e.details);
  j["occurred_at"] = base::FormatRFC3339(e.occurred_at);
  return j;
}

}  // namespace vc::config
