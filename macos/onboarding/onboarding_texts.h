// Every fixed text of the guided setup and the pairing popup, looked up for
// translation in one place; views hold no wording of their own.
#pragma once

#include <QString>

namespace vc::macos::onboarding::texts {

QString tr(const char* text);

// Shared by the steps.
QString back();
QString continueTitle();
QString stepOfFour(int stepNumber);
QString progressMark(int mark);  // 0 done, 1 now, 2 next
QString sectionLabel(int sectionIndex);

}  // namespace vc::macos::onboarding::texts
