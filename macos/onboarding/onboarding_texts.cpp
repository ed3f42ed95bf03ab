#include "macos/onboarding/onboarding_texts.h"

#include <QCoreApplication>

namespace vc::macos::onboarding::texts {

QString tr(const char* text) { return QCoreApplication::translate("CompanionOnboarding", text); }

QString back() { return tr("Back"); }
QString continueTitle() { return tr("Continue"); }

QString stepOfFour(int stepNumber) { return tr("Step %1 of %2").arg(stepNumber).arg(4); }

QString progressMark(int mark) {
  switch (mark) {
    case 0: return tr("Done");
    case 1: return tr("Now");
    default: return tr("Next");
  }
}

QString sectionLabel(int sectionIndex) {
  switch (sectionIndex) {
    case 0: return tr("Get Started");
    case 1: return tr("Pair");
    case 2: return tr("Clients");
    default: return tr("Ready");
  }
}

}  // namespace vc::macos::onboarding::texts
