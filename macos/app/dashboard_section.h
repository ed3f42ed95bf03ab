// The four steps of the guided setup, in the order the setup walks them.
#pragma once

#include <QString>

#include <array>
#include <optional>

namespace vc::macos::app {

enum class DashboardSection { Guide, Pairing, Clients, Ready };

inline constexpr std::array<DashboardSection, 4> kAllDashboardSections = {
    DashboardSection::Guide, DashboardSection::Pairing, DashboardSection::Clients, DashboardSection::Ready};

// "guide", "pairing", "clients", "ready": the section's raw value and identity.
QString rawValue(DashboardSection section);
// The section whose raw value equals the text exactly, else nothing.
std::optional<DashboardSection> dashboardSectionFromRaw(const QString& text);
// Position in kAllDashboardSections (0 for Guide to 3 for Ready).
int sectionIndex(DashboardSection section);

}  // namespace vc::macos::app
