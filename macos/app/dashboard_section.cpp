/*
 * Turns a setup step into its text through a switch, and a text or step into its entry in
 * kAllDashboardSections through a linear scan, so a new step has to be added in both places.
 */
#include "macos/app/dashboard_section.h"

namespace vc::macos::app {

QString rawValue(DashboardSection section) {
  switch (section) {
    case DashboardSection::Guide: return QStringLiteral("guide");
    case DashboardSection::Pairing: return QStringLiteral("pairing");
    case DashboardSection::Clients: return QStringLiteral("clients");
    case DashboardSection::Ready: return QStringLiteral("ready");
  }
  return {};
}

// Compares case-sensitively and without trimming: "ready" gives Ready, while "Ready" gives
// nothing.
std::optional<DashboardSection> dashboardSectionFromRaw(const QString& text) {
  for (DashboardSection s : kAllDashboardSections)
    if (rawValue(s) == text) return s;
  return std::nullopt;
}

int sectionIndex(DashboardSection section) {
  for (int i = 0; i < int(kAllDashboardSections.size()); ++i)
    if (kAllDashboardSections[i] == section) return i;
  return 0;
}

}  // namespace vc::macos::app
